// A bolt segment: the unit tube (radius 1 around z, z from 0 to 1) placed
// between P[0] and P[1], its radius going from t[0] to t[1].
uniform float nP;
uniform vec3 P[2];
uniform float t[2];
uniform mat4 W;
uniform vec3 c;

void main()
{
    vec3 axis = P[1] - P[0];
    vec3 dir = normalize(axis);
    vec3 helper = abs(dir.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 side = normalize(cross(dir, helper));
    vec3 up = cross(side, dir);
    float along = gl_Vertex.z;
    float radius = mix(t[0], t[1], along);
    vec3 world = P[0] + axis * along + (side * gl_Vertex.x + up * gl_Vertex.y) * radius;
    gl_Position = gl_ModelViewProjectionMatrix * (W * vec4(world, 1.0));
    gl_FrontColor = vec4(c, 1.0);
}
