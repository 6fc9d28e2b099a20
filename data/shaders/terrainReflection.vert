// Landscape seen in the sea: world position, texture coordinates and normal.
uniform mat4 W;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;

void main()
{
    wp = (W * gl_Vertex).xyz;
    uv = gl_MultiTexCoord0.xy;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
