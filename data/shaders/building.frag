// Town buildings: walls with rows of windows, flat roofs. By day the sun
// lights them (S is the light level); at night the walls fall dark and the
// windows that are on glow in the light colour until the darkness, closing
// in on the fade centre as T grows, reaches them (T is 1000 by day: no
// window burns).
//
// style: x window margin, y storey height, z per-building seed, w windows
// along a wall. lamp: light colour and the building's height.
uniform vec3 SP;
uniform float S;
uniform float T;
uniform sampler2D t;
varying vec3 wp;
varying vec3 lp;
varying vec3 nw;
varying vec2 uv;
varying vec4 style;
varying vec3 roofColour;
varying vec3 wallColour;
varying vec4 lamp;

// One random value of the random texture (2048 x 2048, nearest).
float hash(vec2 cell)
{
    return texture2D(t, (cell + 0.5) / 2048.0).a;
}

void main()
{
    vec3 n = normalize(nw);
    vec3 L = normalize(SP - wp);
    float sun = max(dot(n, L), 0.0);
    float wall = 1.0 - abs(n.z);

    // Storeys up the wall, windows along it.
    float storeys = max(floor(lamp.w / style.y), 1.0);
    vec2 grid = vec2(uv.x * style.w, (uv.y + 0.02) * storeys);
    vec2 cell = floor(grid);
    vec2 f = fract(grid);
    float m = style.x * 1.4;
    float window = step(m, f.x) * step(f.x, 1.0 - m) * step(0.3, f.y) * step(f.y, 0.78);
    window *= wall * step(cell.y, storeys - 1.0);

    vec2 seed = cell + vec2(floor(style.z * 5000.0), floor(lp.x * 0.37 + lp.y * 0.61));
    float r = hash(seed);

    // Day: sunlit walls and roofs, windows as dark glass.
    vec3 base = mix(roofColour, wallColour, wall);
    vec3 glass = vec3(0.12, 0.14, 0.18) + 0.25 * r * vec3(0.6, 0.7, 0.8);
    vec3 surface = mix(base, glass, window);
    vec3 colour = surface * (0.35 + 0.75 * sun) * S;

    // Night: the windows that are on, while the light lasts here.
    float d = length(lp.xy - vec2(0.0, -37.0));
    float burns = step(d + 2000.0 * T - 5000.0, -0.3279);
    float on = window * step(0.45, r) * burns;
    colour += on * lamp.rgb * (0.55 + 0.45 * hash(seed + vec2(977.0, 211.0)));

    gl_FragColor = vec4(colour, 1.0);
}
