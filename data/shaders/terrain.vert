// Landscape: world position, texture coordinates and tangent frame for the
// per-pixel lighting. The grid is drawn with modelview = view * world.
uniform mat4 W;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;
varying vec3 tw;
varying vec3 bw;

void main()
{
    wp = (W * gl_Vertex).xyz;
    uv = gl_MultiTexCoord0.xy;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    tw = (W * vec4(gl_MultiTexCoord1.xyz, 0.0)).xyz;
    bw = (W * vec4(gl_MultiTexCoord2.xyz, 0.0)).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
