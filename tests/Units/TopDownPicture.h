// A picture of the ground seen from above, for suites that show a person what they computed:
// lines and crosses in scene units on a dark background, written as PNG.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Rasterises scene-space lines into a buffer of three bytes a pixel, top row first, and hands it
// to stb as a PNG. Line maps its ends to pixels, Cross is two Lines, and both end in Plot, which
// drops what falls outside, so callers need not clip. Scene z is ignored, and later drawing
// overwrites earlier.
class CTopDownPicture {
public:
    // `scale` pixels a scene unit; (left, bottom) is the scene point at the lower left corner.
    CTopDownPicture(int width, int height, float scale, float left, float bottom)
        : m_Width(width), m_Height(height), m_Scale(scale), m_Left(left), m_Bottom(bottom),
          m_Pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    {
        for (size_t i = 0; i < m_Pixels.size(); i += 3) {
            m_Pixels[i] = 18;
            m_Pixels[i + 1] = 22;
            m_Pixels[i + 2] = 34;
        }
    }
    void Line(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR color)
    {
        const float x0 = (from.x - m_Left) * m_Scale;
        // Rows run downward while scene y runs upward, hence the subtraction. With height 100,
        // scale 2 and bottom 0, y = 10 lands on row 80.
        const float y0 = static_cast<float>(m_Height) - (from.y - m_Bottom) * m_Scale;
        const float x1 = (to.x - m_Left) * m_Scale;
        const float y1 = static_cast<float>(m_Height) - (to.y - m_Bottom) * m_Scale;
        // At least one step per pixel of the longer side leaves no gaps, and the extra one keeps a
        // zero-length line from dividing by zero.
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            Plot(static_cast<int>(x0 + (x1 - x0) * t), static_cast<int>(y0 + (y1 - y0) * t), color);
        }
    }
    void Cross(const D3DXVECTOR3& at, D3DCOLOR color, float half = 1.5f)
    {
        Line(at - D3DXVECTOR3(half, half, 0), at + D3DXVECTOR3(half, half, 0), color);
        Line(at - D3DXVECTOR3(half, -half, 0), at + D3DXVECTOR3(half, -half, 0), color);
    }
    bool Write(const std::string& path) const
    {
        return stbi_write_png(path.c_str(), m_Width, m_Height, 3, m_Pixels.data(), m_Width * 3) !=
               0;
    }

private:
    void Plot(int x, int y, D3DCOLOR color)
    {
        if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
            return;
        unsigned char* p = &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) +
                                      static_cast<size_t>(x)) *
                                     3];
        // A D3DCOLOR is alpha, red, green, blue from the top byte down; the alpha is dropped.
        p[0] = static_cast<unsigned char>(color >> 16);
        p[1] = static_cast<unsigned char>(color >> 8);
        p[2] = static_cast<unsigned char>(color);
    }

    int m_Width, m_Height;
    float m_Scale, m_Left, m_Bottom;
    std::vector<unsigned char> m_Pixels;
};
