// Lattice steel, skinned: the eight weights in texture sets 0 and 1 blend the
// palette B; W places the pylon. The modelview holds the view alone.
uniform mat4 B[8];
uniform mat4 W;
varying vec3 wp;
varying vec3 nw;

void main()
{
    vec4 w0 = gl_MultiTexCoord0;
    vec4 w1 = gl_MultiTexCoord1;
    mat4 skin = B[0] * w0.x + B[1] * w0.y + B[2] * w0.z + B[3] * w0.w
              + B[4] * w1.x + B[5] * w1.y + B[6] * w1.z + B[7] * w1.w;
    vec4 world = W * (skin * gl_Vertex);
    wp = world.xyz;
    nw = (W * (skin * vec4(gl_Normal, 0.0))).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
