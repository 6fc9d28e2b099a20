// The dark base under the sky: a haze that deepens downwards, with a fine
// grain from the random texture so the gradient never bands.
uniform vec3 sk;
uniform vec2 s;
uniform sampler2D N;
varying vec3 wp;

void main()
{
    vec3 dir = normalize(wp - vec3(sk.xy, 0.0));
    float grain = texture2D(N, gl_FragCoord.xy / s.x).a - 0.5;
    vec3 col = mix(vec3(0.16, 0.15, 0.15), vec3(0.05, 0.05, 0.06), clamp(-dir.z * 4.0, 0.0, 1.0));
    gl_FragColor = vec4(col + grain * 0.012, 1.0);
}
