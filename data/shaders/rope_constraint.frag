// One relaxation pass of the cable links. Every point moves towards the rest
// distance d from its previous and next neighbour (weights: mask r and b),
// only while the mask's g is 1, and stays on or above the ground.
uniform sampler2D t0;  // positions
uniform sampler2D t1;  // mask
uniform sampler2D t2;  // ground heights (alpha)
uniform float x;       // one texel along a rope
uniform float d;       // rest distance
uniform float s;       // edge length of the landscape
uniform float t;       // frame time

const float stiffness = 100.0;
const float maxStrength = 0.5;
// Grid size of the height texture: heights sit on texel centres.
const float heightGrid = 256.0;
const float groundClearance = 1.5;

vec3 pull(vec3 p, vec3 q, float weight)
{
    vec3 a = q - p;
    float len = length(a);
    if (len < 1e-4)
        return vec3(0.0);
    return weight * (1.0 - d / len) * a;
}

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec4 self = texture2D(t0, uv);
    vec4 mask = texture2D(t1, uv);
    vec3 p = self.xyz;
    if (mask.g > 0.5) {
        vec3 prev = texture2D(t0, uv - vec2(x, 0.0)).xyz;
        vec3 next = texture2D(t0, uv + vec2(x, 0.0)).xyz;
        // Damped Jacobi: at most half of the correction per pass, so the
        // fastest zig-zag of a chain dies out instead of flipping each pass.
        float strength = min(stiffness * t * t, maxStrength);
        p += strength * (pull(p, prev, mask.r) + pull(p, next, mask.b));

        // Ground: texel (column j, row i) holds the height at x index i,
        // y index j, so y selects the column.
        vec2 cell = vec2(p.y, p.x) / s + 0.5;
        vec2 st = (cell * (heightGrid - 1.0) + 0.5) / heightGrid;
        float ground = texture2D(t2, st).a + groundClearance;
        p.z = max(p.z, ground);
    }
    gl_FragColor = vec4(p, mask.a);
}
