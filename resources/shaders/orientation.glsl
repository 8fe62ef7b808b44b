// Where an upright picture's coordinate (0…1, v = 0 at the top) lies in the
// source as stored: undo `turns` clockwise quarter turns, then the mirror
// about the horizontal axis, so that a source shows as its preferred
// transform displays it (a horizontal flip is two turns and a mirror).
vec2 storedCoordinate(vec2 upright, int turns, int mirrored)
{
    vec2 c = upright - 0.5;
    for (int i = 0; i < 3; ++i) {
        if (i < turns)
            c = vec2(c.y, -c.x);
    }
    if (mirrored != 0)
        c.y = -c.y;
    return c + 0.5;
}

// The size of a stored picture as it shows upright.
vec2 uprightSize(vec2 storedSize, int turns)
{
    return (turns == 1 || turns == 3) ? storedSize.yx : storedSize;
}
