// 4x4 matrices in the engine's convention: row vectors (p' = p·M), stored row-major as 16 floats,
// so m[4*r + c] is row r, column c and the translation sits in the fourth row.
#pragma once

#include "platform/gfx/d3d_types.h"

namespace gfx {

struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& operator()(int r, int c) { return m[4 * r + c]; }
    float operator()(int r, int c) const { return m[4 * r + c]; }
    bool operator==(const Matrix&) const = default;
};

Matrix Identity();
// a·b: first a, then b.
Matrix Multiply(const Matrix& a, const Matrix& b);
Matrix Transpose(const Matrix& a);
// False (and identity in `out`) when the matrix is singular.
bool Inverse(const Matrix& a, Matrix* out);
Matrix Translation(float x, float y, float z);
Matrix Scaling(float x, float y, float z);
Matrix RotationX(float radians);
Matrix RotationY(float radians);
Matrix RotationZ(float radians);
// Roll about z first, then pitch about x, then yaw about y: RotationZ(roll)·RotationX(pitch)·RotationY(yaw).
Matrix RotationYawPitchRoll(float yaw, float pitch, float roll);
// Left-handed look-at view and perspective projection (vertical field of view), depth 0..1.
Matrix LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf);
// (x, y, z, 1)·M, divided by w.
Vector3 TransformCoord(const Vector3& v, const Matrix& m);

}  // namespace gfx
