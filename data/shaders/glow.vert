// A camera-facing sprite of size s around p: v holds the camera's right and
// up vectors in world space.
uniform vec2 s;
uniform vec3 p;
uniform vec3 v[2];

void main()
{
    vec3 world = p + v[0] * (gl_Vertex.x * s.x) + v[1] * (gl_Vertex.y * s.y);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(world, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
