// Verlet step of the cable points. t0 holds the older positions, t1 the newer
// ones, t2 the mask (g = 1 while the point may move, a = visible).
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
uniform float t;
uniform float k;
uniform float g;

// Shared with the constraint pass: the relaxation strength per pass is
// stiffness * t * t, at most maxStrength. Past that frame time the constraint
// cannot hold more weight, so gravity is eased off in step: the cables keep
// their sag and fall a little slower on slow frames instead of sagging to the
// ground.
const float stiffness = 100.0;
const float maxStrength = 0.5;

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec4 older = texture2D(t0, uv);
    vec4 newer = texture2D(t1, uv);
    vec4 mask = texture2D(t2, uv);
    vec3 p = newer.xyz;
    if (mask.g > 0.5) {
        // k is the damping of one 1/30 s frame.
        float damping = pow(k, t * 30.0);
        float fall = min(t * t, maxStrength / stiffness);
        p += (newer.xyz - older.xyz) * damping;
        p.z -= g * fall;
    }
    gl_FragColor = vec4(p, mask.a);
}
