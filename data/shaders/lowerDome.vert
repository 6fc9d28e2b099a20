// Lower sky dome: follows the camera horizontally.
uniform mat4 W;
varying vec3 wp;

void main()
{
    wp = (W * gl_Vertex).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
