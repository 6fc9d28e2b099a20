uniform sampler2D t;
uniform vec4 c;

// The glow texture peaks at about 0.17: the sprites are meant to pile up.
// A little gain lets a single bolt's haze show against the storm.
const float gain = 3.0;

void main()
{
    gl_FragColor = texture2D(t, gl_TexCoord[0].xy) * c * gain;
}
