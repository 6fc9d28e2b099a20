// Draws texture "t" over the quad, tinted by the current colour. The vignette
// is black with its darkening in alpha, so under alpha blending it only
// darkens what lies beneath.
#version 110

uniform sampler2D t;

void main()
{
    gl_FragColor = gl_Color * texture2D(t, gl_TexCoord[0].xy);
}
