// A small scene for the position kernels: particles with positions, sizes,
// axes, normal axes, rotations and enabled bytes in buffers of chosen
// layouts, a camera, and the vertex outputs, bound into one view and one
// batch.
#pragma once

#include "billboarder_test_utils.h"

#include <cmath>
#include <memory>
#include <random>

namespace RhTest
{
	using namespace Flarewisp;

	enum ERotations : u32
	{
		Rotations_None,
		Rotations_Dense,		// stride 4
		Rotations_Shared,		// one value, stride 0
		Rotations_Strided,		// stride 8
	};

	// The vertices a mode writes per particle.
	inline u32	VerticesPerParticle(u32 mode) { return mode == BillboardMode_AxialCapsule ? 6 : 4; }
	// The modes that turn by the particle's rotation.
	inline bool	ReadsRotations(u32 mode) { return mode == BillboardMode_ScreenAlignedQuad || mode == BillboardMode_ViewAlignedQuad || mode == BillboardMode_PlanarQuad; }

	struct SQuadScene
	{
		u32		m_Particles = 10;
		u32		m_VerticesPerParticle = 4;
		u32		m_Seed = 1;
		u32		m_PositionStride = 12;
		bool	m_TwoSizes = false;
		ERotations	m_Rotations = Rotations_None;
		size_t	m_RotationOffset = 0;		// bytes past a 64-byte line
		std::vector<u8>	m_Enabled;			// empty: no enabled stream
		bool	m_SharedEnabled = false;	// m_Enabled[0] for everyone, stride 0
		bool	m_Normals = false;
		bool	m_Tangents = false;
		float	m_Bend = 0.0f;
		bool	m_FlipU = false;
		bool	m_FlipV = false;
		u32		m_OutStride = 16;			// positions and normals
		u32		m_OutFootprint = 16;
		size_t	m_OutOffset = 0;
		u32		m_TangentStride = 16;
		u32		m_OutQuads = 0;				// output particles; 0: one per enabled particle
	};

	const float	kHalfPi = 1.57079637f;

	inline float	Dot(const CFloat3 &a, const CFloat3 &b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }
	inline float	Length(const CFloat3 &a) { return std::sqrt(Dot(a, a)); }
	inline CFloat3	Cross(const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()); }
	inline CFloat3	Normalized(const CFloat3 &a) { return a / Length(a); }
	inline CFloat3	Row(const SBillboardingView &view, u32 r) { return view.m_BillboardingMatrix.m_Rows[r].xyz(); }

	// Positions carry the reciprocal square root estimate: a tolerance of
	// 2^-10 of the particle's size (or of a unit vector).
	inline void	ExpectNear(const CFloat3 &a, const CFloat3 &b, float scale, const char *what)
	{
		const float	tolerance = scale / 1024.0f;
		EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
		EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
		EXPECT_NEAR(a.z(), b.z(), tolerance) << what;
	}

	// Orthonormal camera rows (side, up, depth) turned by three angles, and a
	// camera position.
	inline SBillboardingView	MakeView(float yaw, float pitch, float roll, const CFloat3 &position)
	{
		const float	cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
		// Rows of Rz(roll) * Rx(pitch) * Ry(yaw).
		const CFloat3	side(cr * cy + sr * sp * sy, sr * cp, -cr * sy + sr * sp * cy);
		const CFloat3	up(-sr * cy + cr * sp * sy, cr * cp, sr * sy + cr * sp * cy);
		const CFloat3	depth(cp * sy, -sp, cp * cy);
		SBillboardingView	view;
		view.m_BillboardingMatrix.m_Rows[0] = CFloat4(side, 0.0f);
		view.m_BillboardingMatrix.m_Rows[1] = CFloat4(up, 0.0f);
		view.m_BillboardingMatrix.m_Rows[2] = CFloat4(depth, 0.0f);
		view.m_BillboardingMatrix.m_Rows[3] = CFloat4(position, 1.0f);
		return view;
	}

	class CQuadRun
	{
	public:
		explicit CQuadRun(const SQuadScene &scene)
		:	m_Scene(scene)
		{
			std::mt19937	rng(scene.m_Seed);
			std::uniform_real_distribution<float>	coord(-10.0f, 10.0f), size(0.1f, 2.0f), angle(-4.0f, 4.0f);
			const u32	n = scene.m_Particles;
			m_Positions = std::make_unique<CBytes>(n * scene.m_PositionStride);
			m_Axes.resize(n);
			m_NormalAxes.resize(n);
			m_Sizes.resize(n);
			m_Sizes2.resize(n);
			m_RotationValues.resize(n);
			for (u32 i = 0; i < n; ++i)
			{
				const CFloat3	p(coord(rng), coord(rng), coord(rng));
				memcpy(m_Positions->Data() + i * scene.m_PositionStride, &p, 12);
				m_Axes[i] = CFloat3(coord(rng), coord(rng), coord(rng)) * 0.2f;
				m_NormalAxes[i] = CFloat3(coord(rng), coord(rng), coord(rng)) * 0.1f;
				m_Sizes[i] = size(rng);
				m_Sizes2[i] = CFloat2(size(rng), size(rng));
				m_RotationValues[i] = angle(rng);
			}
			const u32	rotationStride = scene.m_Rotations == Rotations_Strided ? 8 : 4;
			m_Rotations = std::make_unique<CBytes>(n * rotationStride + 4, scene.m_RotationOffset);
			for (u32 i = 0; i < n; ++i)
				memcpy(m_Rotations->Data() + i * rotationStride, &m_RotationValues[scene.m_Rotations == Rotations_Shared ? 0 : i], 4);

			u32	enabledCount = 0;
			for (u32 i = 0; i < n; ++i)
				enabledCount += IsEnabled(i) ? 1 : 0;
			const u32	quads = scene.m_OutQuads != 0 ? scene.m_OutQuads : enabledCount;
			m_Vertices = scene.m_VerticesPerParticle * quads;
			m_OutPositions = std::make_unique<CBytes>(m_Vertices * scene.m_OutStride, scene.m_OutOffset);
			m_OutNormals = std::make_unique<CBytes>(m_Vertices * scene.m_OutStride, scene.m_OutOffset);
			m_OutTangents = std::make_unique<CBytes>(m_Vertices * scene.m_TangentStride, scene.m_OutOffset);

			m_View = MakeView(0.3f, -0.4f, 0.2f, CFloat3(1.0f, 2.0f, 30.0f));
			Bind();
		}
		CQuadRun(const CQuadRun &) = delete;

		bool	IsEnabled(u32 i) const
		{
			if (m_Scene.m_Enabled.empty())
				return true;
			return m_Scene.m_Enabled[m_Scene.m_SharedEnabled ? 0 : i] != 0;
		}

		// Binds the buffers (again, after a test changed the view or values).
		void	Bind()
		{
			const SQuadScene	&s = m_Scene;
			const u32	n = s.m_Particles;
			SBillboardingBatch	&b = m_Batch;
			b = SBillboardingBatch();
			b.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(m_OutPositions->As<CFloat3>(), m_Vertices, s.m_OutStride, s.m_OutFootprint);
			if (s.m_Normals)
				b.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(m_OutNormals->As<CFloat3>(), m_Vertices, s.m_OutStride, s.m_OutFootprint);
			if (s.m_Tangents)
				b.m_OutTangents = TStridedMemoryView<CFloat4>(m_OutTangents->As<CFloat4>(), m_Vertices, s.m_TangentStride);
			b.m_Positions = TStridedMemoryView<const CFloat3>(m_Positions->As<const CFloat3>(), n, s.m_PositionStride);
			b.m_Axis0 = TStridedMemoryView<const CFloat3>(m_Axes.data(), n);
			b.m_Axis1 = TStridedMemoryView<const CFloat3>(m_NormalAxes.data(), n);
			if (s.m_TwoSizes)
				b.m_Sizes2 = TStridedMemoryView<const CFloat2>(m_Sizes2.data(), n);
			else
				b.m_Sizes = TStridedMemoryView<const float>(m_Sizes.data(), n);
			if (s.m_Rotations != Rotations_None)
				b.m_Rotations = TStridedMemoryView<const float>(m_Rotations->As<const float>(), n, s.m_Rotations == Rotations_Shared ? 0 : s.m_Rotations == Rotations_Strided ? 8 : 4);
			if (!s.m_Enabled.empty())
				b.m_Enabled = TStridedMemoryView<const u8>(s.m_Enabled.data(), n, s.m_SharedEnabled ? 0 : 1);
			b.m_NormalsBendingFactor = s.m_Bend;
			b.m_FlipU = s.m_FlipU ? 1 : 0;
			b.m_FlipV = s.m_FlipV ? 1 : 0;
		}

		void	Run(const CBillboarder &billboarder) const { billboarder.Billboard(m_View, m_Batch); }

		// Input position of particle i.
		CFloat3	Particle(u32 i) const { return m_Positions->At<CFloat3>(i * m_Scene.m_PositionStride); }
		void	SetParticle(u32 i, const CFloat3 &p) { memcpy(m_Positions->Data() + i * m_Scene.m_PositionStride, &p, 12); }
		// xyz of vertex v of an output of 3-float vectors.
		CFloat3	Position(u32 v) const { return m_OutPositions->At<CFloat3>(v * m_Scene.m_OutStride); }
		CFloat3	Normal(u32 v) const { return m_OutNormals->At<CFloat3>(v * m_Scene.m_OutStride); }
		CFloat4	Tangent(u32 v) const { return m_OutTangents->At<CFloat4>(v * m_Scene.m_TangentStride); }
		// The xyz bytes of every vertex, then the tangents: what every route
		// of one scene must write alike.
		std::vector<u8>	Written() const
		{
			std::vector<u8>	bytes;
			for (u32 v = 0; v < m_Vertices; ++v)
			{
				const u8	*p = m_OutPositions->Data() + v * m_Scene.m_OutStride;
				const u8	*nrm = m_OutNormals->Data() + v * m_Scene.m_OutStride;
				bytes.insert(bytes.end(), p, p + 12);
				bytes.insert(bytes.end(), nrm, nrm + 12);
				const u8	*t = m_OutTangents->Data() + v * m_Scene.m_TangentStride;
				bytes.insert(bytes.end(), t, t + 16);
			}
			return bytes;
		}

		const SQuadScene	m_Scene;
		u32					m_Vertices = 0;
		std::unique_ptr<CBytes>	m_Positions;
		std::vector<CFloat3>	m_Axes;
		std::vector<CFloat3>	m_NormalAxes;
		std::vector<float>		m_Sizes;
		std::vector<CFloat2>	m_Sizes2;
		std::vector<float>		m_RotationValues;
		std::unique_ptr<CBytes>	m_Rotations;
		std::unique_ptr<CBytes>	m_OutPositions;
		std::unique_ptr<CBytes>	m_OutNormals;
		std::unique_ptr<CBytes>	m_OutTangents;
		SBillboardingView		m_View;
		SBillboardingBatch		m_Batch;
	};
}
