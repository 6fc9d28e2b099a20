// One slice of the cloud layer: the layer quad follows the camera (W) and is
// lifted by d; the modelview holds the view alone.
uniform mat4 W;
uniform float d;
varying vec3 wp;

void main()
{
    vec4 world = W * gl_Vertex;
    world.z += d;
    wp = world.xyz;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
