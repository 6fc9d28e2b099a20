// One slice of the cloud layer: the layer quad follows the camera (W) and is
// lifted by d; the modelview holds the view alone. The noise coordinates of
// the three octaves are linear in the position, so they are set up here.
uniform mat4 W;
uniform float d;
uniform vec3 sk;
uniform float I;
varying vec3 wp;
varying vec4 q12;
varying vec2 q3;

void main()
{
    vec4 world = W * gl_Vertex;
    world.z += d;
    wp = world.xyz;
    // The clouds drift with the clock.
    vec2 q = (world.xy + vec2(40.0, 15.0) * sk.z) * (I / 1500.0);
    q12 = vec4(q, q * 2.7 + 0.37);
    q3 = q * 7.3 + 0.71;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
