uniform sampler2D t;
uniform vec4 c;

void main()
{
    gl_FragColor = texture2D(t, gl_TexCoord[0].xy) * c;
}
