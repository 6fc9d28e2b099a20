// A leaf cluster: the unit leaf quad spanned by the length axis P[1] and the
// width axis P[2] from the origin P[0]; the leaf grows from the origin along
// its length. N is its normal, LP the sun, W the tree's instance matrix.
uniform mat4 W;
uniform vec3 LP;
uniform vec3 P[4];
uniform vec3 N;

varying vec2 uv;
varying float light;

void main()
{
    vec3 local = P[0] + (gl_Vertex.y + 0.5) * P[1] + gl_Vertex.x * P[2];
    vec3 positionW = (W * vec4(local, 1.0)).xyz;
    vec3 n = normalize(mat3(W[0].xyz, W[1].xyz, W[2].xyz) * N);
    vec3 l = normalize(LP - positionW);
    // Thin leaves let light through: both faces take the sun.
    light = 0.5 + 0.7 * abs(dot(n, l));
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(local, 1.0);
}
