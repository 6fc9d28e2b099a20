// Multiplies the landscape by f where the still casters' map sm finds it in
// shadow: four filtered taps as far apart as those of the map whose pyramid
// the ground lies in (to: their offset in sm's texture coordinates).
uniform sampler2DShadow sm;
uniform vec2 to;
varying float f;

void main()
{
    vec4 c = gl_TexCoord[1];
    c.z -= 0.0001 * c.w;
    vec2 o = to * c.w;
    float lit = shadow2DProj(sm, c + vec4(-o.x, -o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(o.x, -o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(-o.x, o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(o.x, o.y, 0.0, 0.0)).r;
    gl_FragColor = vec4(0.0, 0.0, 0.0, mix(f, 1.0, lit * 0.25));
}
