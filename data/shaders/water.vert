// Sea surface: the world position of each point and its clip position, from
// which the fragment finds the point on the screen (the reflection was drawn
// with the same projection rows, so it lies there in the reflection too).
uniform mat4 W;
uniform mat4 W2;
uniform mat4 P;
varying vec3 wp;
varying vec4 cp;

void main()
{
    wp = (W2 * (W * gl_Vertex)).xyz;
    cp = P * gl_Vertex;
    gl_Position = cp;
}
