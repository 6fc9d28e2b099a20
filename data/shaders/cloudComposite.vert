// The cloud slices' small target laid over the picture: a quad in normalised
// device coordinates, at the far plane, so that with the depth test GL_EQUAL
// it covers only the pixels where the depth is still clear (the sky).
#version 110

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = vec4(gl_Vertex.xy, 1.0, 1.0);
}
