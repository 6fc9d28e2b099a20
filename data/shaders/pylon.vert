// Lattice steel, skinned: the eight weights in texture sets 0 and 1 blend the
// palette B; W places the pylon. The modelview holds the view alone.
uniform mat4 B[8];
uniform mat4 W;
// Set when the palette holds identities (a pylon at rest): the blend would
// give back the vertex itself, so it is skipped.
uniform bool R;
varying vec3 wp;
varying vec3 nw;

void main()
{
    vec4 local = gl_Vertex;
    vec4 normal = vec4(gl_Normal, 0.0);
    if (!R) {
        vec4 w0 = gl_MultiTexCoord0;
        vec4 w1 = gl_MultiTexCoord1;
        mat4 skin = B[0] * w0.x + B[1] * w0.y + B[2] * w0.z + B[3] * w0.w
                  + B[4] * w1.x + B[5] * w1.y + B[6] * w1.z + B[7] * w1.w;
        local = skin * local;
        normal = skin * normal;
    }
    vec4 world = W * local;
    wp = world.xyz;
    nw = (W * normal).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
