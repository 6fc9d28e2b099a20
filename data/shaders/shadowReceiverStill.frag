// Multiplies the landscape by f where the still casters' map sm finds it in
// shadow. Texture coordinate 0 is the point in the finest of the five maps
// around the camera: the finest map whose pyramid holds the point (map k
// spans 2^k times map 0) sets how far apart the four filtered taps lie, as
// that map's own taps would (to: their offset for map 0, in sm's texture
// coordinates); ground outside all five is left as it is.
uniform sampler2DShadow sm;
uniform vec2 to;
varying float f;

void main()
{
    vec2 m = abs(gl_TexCoord[0].xy / gl_TexCoord[0].w * 2.0 - 1.0);
    float reach = max(m.x, m.y);
    if (reach > 16.0)
        discard;
    float k = clamp(ceil(log2(max(reach, 1.0))), 0.0, 4.0);
    vec4 c = gl_TexCoord[1];
    c.z -= 0.0001 * c.w;
    vec2 o = to * exp2(k) * c.w;
    float lit = shadow2DProj(sm, c + vec4(-o.x, -o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(o.x, -o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(-o.x, o.y, 0.0, 0.0)).r
              + shadow2DProj(sm, c + vec4(o.x, o.y, 0.0, 0.0)).r;
    gl_FragColor = vec4(0.0, 0.0, 0.0, mix(f, 1.0, lit * 0.25));
}
