// Town buildings: position and normal in the town's own coordinates (W
// places them on the landscape); the style, the two colours and the light
// colour with the height come per vertex.
uniform mat4 W;
varying vec3 wp;
varying vec3 lp;
varying vec3 nw;
varying vec2 uv;
varying vec4 style;
varying vec3 roofColour;
varying vec3 wallColour;
varying vec4 lamp;

void main()
{
    lp = gl_Vertex.xyz;
    wp = (W * gl_Vertex).xyz;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    uv = gl_MultiTexCoord0.xy;
    style = gl_MultiTexCoord1;
    roofColour = gl_MultiTexCoord2.xyz;
    wallColour = gl_MultiTexCoord3.xyz;
    lamp = gl_MultiTexCoord4;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
