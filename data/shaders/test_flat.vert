// Test program: passes the vertex through the fixed transform and hands the
// first texture coordinate on.
varying vec2 uv;

void main()
{
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
