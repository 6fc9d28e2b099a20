// Full-screen pass of the cable simulation: one fragment per rope point.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_Vertex;
}
