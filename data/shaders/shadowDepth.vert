// Shadow-map depth of the skinned pylons: the eight weights in texture sets 0
// and 1 blend the palette B; W places the pylon. The modelview holds the
// light's view, the projection the map's.
uniform mat4 B[8];
uniform mat4 W;

void main()
{
    vec4 w0 = gl_MultiTexCoord0;
    vec4 w1 = gl_MultiTexCoord1;
    mat4 skin = B[0] * w0.x + B[1] * w0.y + B[2] * w0.z + B[3] * w0.w
              + B[4] * w1.x + B[5] * w1.y + B[6] * w1.z + B[7] * w1.w;
    gl_Position = gl_ModelViewProjectionMatrix * (W * (skin * gl_Vertex));
}
