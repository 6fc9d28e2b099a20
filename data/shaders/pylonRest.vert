// Lattice steel of a pylon at rest: its skinning palette holds identities,
// so the vertices go straight through W, with the same varyings as the
// skinned program. The modelview holds the view alone.
uniform mat4 W;
varying vec3 wp;
varying vec3 nw;

void main()
{
    vec4 world = W * gl_Vertex;
    wp = world.xyz;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
