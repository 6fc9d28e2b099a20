// Multiplies the landscape by f where either the map dm or the still
// casters' map sm finds it in shadow: each of the four taps is lit only
// where both maps light it.
uniform sampler2DShadow dm;
uniform sampler2DShadow sm;
uniform float ts;
uniform vec2 to;
varying float f;

void main()
{
    vec4 c = gl_TexCoord[0];
    c.z -= 0.0001 * c.w;
    float o = 0.7 * ts * c.w;
    vec4 s = gl_TexCoord[1];
    s.z -= 0.0001 * s.w;
    vec2 p = to * s.w;
    float lit = min(shadow2DProj(dm, c + vec4(-o, -o, 0.0, 0.0)).r, shadow2DProj(sm, s + vec4(-p.x, -p.y, 0.0, 0.0)).r)
              + min(shadow2DProj(dm, c + vec4(o, -o, 0.0, 0.0)).r, shadow2DProj(sm, s + vec4(p.x, -p.y, 0.0, 0.0)).r)
              + min(shadow2DProj(dm, c + vec4(-o, o, 0.0, 0.0)).r, shadow2DProj(sm, s + vec4(-p.x, p.y, 0.0, 0.0)).r)
              + min(shadow2DProj(dm, c + vec4(o, o, 0.0, 0.0)).r, shadow2DProj(sm, s + vec4(p.x, p.y, 0.0, 0.0)).r);
    gl_FragColor = vec4(0.0, 0.0, 0.0, mix(f, 1.0, lit * 0.25));
}
