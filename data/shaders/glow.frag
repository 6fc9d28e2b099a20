uniform sampler2D t;
uniform vec4 c;

// The glow texture peaks at about 0.17: the sprites are meant to pile up.
// c scales the texture as it is; callers choose their own strength.
void main()
{
    gl_FragColor = texture2D(t, gl_TexCoord[0].xy) * c;
}
