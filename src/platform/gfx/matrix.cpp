/*
 * Builds and combines the 4x4 transforms that carry points from model space to clip space, and
 * applies them to a point. The builders start from a default Matrix, which is already the
 * identity, and overwrite just the cells that differ. Results are returned by value or, for the
 * inverse, written after the input has been copied, so an output may be the same object as an
 * input. No state is shared between calls.
 */
#include "platform/gfx/matrix.h"

#include <cmath>

namespace gfx {

Matrix Identity() {
    return Matrix{};
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a(i, k) * b(k, j);
            r(i, j) = s;
        }
    return r;
}

Matrix Transpose(const Matrix& a) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = a(j, i);
    return r;
}

bool Inverse(const Matrix& a, Matrix* out) {
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double w[4][8];
    // The left half starts as `a` and the right half as the identity; the row operations that turn
    // the left into the identity turn the right into the inverse.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            w[i][j] = a(i, j);
            w[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[pivot][c])) pivot = r;
        if (std::fabs(w[pivot][c]) < 1e-30) {
            *out = Identity();
            return false;
        }
        if (pivot != c)
            for (int j = 0; j < 8; ++j) std::swap(w[c][j], w[pivot][j]);
        // Taken before the loop, which overwrites w[c][c] itself.
        const double inv = 1.0 / w[c][c];
        for (int j = 0; j < 8; ++j) w[c][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c || w[r][c] == 0) continue;
            // Copied first, because the loop zeroes w[r][c] when j reaches c.
            const double f = w[r][c];
            for (int j = 0; j < 8; ++j) w[r][j] -= f * w[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) (*out)(i, j) = static_cast<float>(w[i][j + 4]);
    return true;
}

Matrix Translation(float x, float y, float z) {
    Matrix r;
    r(3, 0) = x;
    r(3, 1) = y;
    r(3, 2) = z;
    return r;
}

Matrix Scaling(float x, float y, float z) {
    Matrix r;
    r(0, 0) = x;
    r(1, 1) = y;
    r(2, 2) = z;
    return r;
}

Matrix RotationX(float a) {
    Matrix r;
    // With row vectors, a positive angle turns +y towards +z: at a quarter turn (0, 1, 0) becomes
    // row 1, (0, 0, 1).
    const float c = std::cos(a), s = std::sin(a);
    r(1, 1) = c;
    r(1, 2) = s;
    r(2, 1) = -s;
    r(2, 2) = c;
    return r;
}

Matrix RotationY(float a) {
    Matrix r;
    const float c = std::cos(a), s = std::sin(a);
    r(0, 0) = c;
    r(0, 2) = -s;
    r(2, 0) = s;
    r(2, 2) = c;
    return r;
}

Matrix RotationZ(float a) {
    Matrix r;
    const float c = std::cos(a), s = std::sin(a);
    r(0, 0) = c;
    r(0, 1) = s;
    r(1, 0) = -s;
    r(1, 1) = c;
    return r;
}

Matrix RotationYawPitchRoll(float yaw, float pitch, float roll) {
    return Multiply(Multiply(RotationZ(roll), RotationX(pitch)), RotationY(yaw));
}

namespace {
Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 Normalize(const Vector3& a) {
    const float l = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return l > 0 ? Vector3{a.x / l, a.y / l, a.z / l} : a;
}
}  // namespace

Matrix LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    // `eye` must differ from `at`, and `up` must not be parallel to the view direction; otherwise
    // an axis is zero and the view matrix is singular.
    const Vector3 z = Normalize(Sub(at, eye));
    const Vector3 x = Normalize(Cross(up, z));
    const Vector3 y = Cross(z, x);
    Matrix r;
    r(0, 0) = x.x, r(0, 1) = y.x, r(0, 2) = z.x;
    r(1, 0) = x.y, r(1, 1) = y.y, r(1, 2) = z.y;
    r(2, 0) = x.z, r(2, 1) = y.z, r(2, 2) = z.z;
    // Moves the eye to the origin, measured along the new axes.
    r(3, 0) = -Dot(x, eye), r(3, 1) = -Dot(y, eye), r(3, 2) = -Dot(z, eye);
    return r;
}

Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    Matrix r;
    const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    r(0, 0) = xs;
    r(1, 1) = ys;
    // With zn = 1 and zf = 2 this is 2 and r(3, 2) is -2: z = 1 gives 0 / 1 = 0, z = 2 gives 2 / 2
    // = 1.
    r(2, 2) = zf / (zf - zn);
    r(2, 3) = 1;
    r(3, 2) = -zn * zf / (zf - zn);
    // Clears the identity's 1 so that w is exactly the view-space z.
    r(3, 3) = 0;
    return r;
}

Vector3 TransformCoord(const Vector3& v, const Matrix& m) {
    float o[4];
    for (int j = 0; j < 4; ++j) o[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j) + m(3, j);
    // A w of zero skips the divide.
    const float w = o[3] != 0 ? o[3] : 1.0f;
    return {o[0] / w, o[1] / w, o[2] / w};
}

}  // namespace gfx
