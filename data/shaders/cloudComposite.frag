// Premultiplied colour and coverage of the cloud slices, filtered up from
// their small target; blended with GL_ONE, GL_ONE_MINUS_SRC_ALPHA.
#version 110

uniform sampler2D t;

void main()
{
    gl_FragColor = texture2D(t, gl_TexCoord[0].xy);
}
