// A branch: the unit tube (radius 1 around z, z from 0 to 1) bent along the
// polyline P of nP + 1 points, its radius taken from t. The modelview holds
// view * instance; W (the instance) brings the branch into the world for the
// sunlight from lp.
uniform mat4 W;
uniform vec3 lp;
uniform vec3 c;
uniform int il;
uniform float nP;
uniform vec3 P[10];
uniform float t[10];

varying vec3 normalW;
varying vec3 positionW;
varying vec2 bark;

void main()
{
    float s = clamp(gl_Vertex.z, 0.0, 1.0) * nP;
    int i = int(min(floor(s), nP - 1.0));
    float f = s - float(i);
    vec3 a = P[i];
    vec3 b = P[i + 1];
    vec3 dir = normalize(b - a);
    // A side axis that turns smoothly with the branch.
    vec3 helper = abs(dir.z) < 0.95 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 side = normalize(cross(helper, dir));
    vec3 up = cross(dir, side);
    float radius = mix(t[i], t[i + 1], f);
    vec3 local = mix(a, b, f) + (side * gl_Vertex.x + up * gl_Vertex.y) * radius;
    vec3 n = side * gl_Normal.x + up * gl_Normal.y + dir * gl_Normal.z;

    normalW = mat3(W[0].xyz, W[1].xyz, W[2].xyz) * n;
    positionW = (W * vec4(local, 1.0)).xyz;
    // Around the branch and along it, for the bark's furrows.
    bark = vec2(atan(gl_Vertex.y, gl_Vertex.x + 1e-6) * 0.9549, s * 6.0 / max(radius, 0.05) * 0.15);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(local, 1.0);
}
