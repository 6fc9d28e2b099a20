// Many camera-facing sprites in one draw: every vertex carries its sprite's
// centre (the vertex) and its corner's offsets along the camera's right and
// up vectors, already scaled by the sprite's size (texture coordinate 1); v
// holds the camera's right and up vectors in world space.
uniform vec3 v[2];

void main()
{
    vec3 world = gl_Vertex.xyz + v[0] * gl_MultiTexCoord1.x + v[1] * gl_MultiTexCoord1.y;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(world, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
