// The shape interface: the sampled-output transform (identity tolerance,
// translation-only and rotation-only transforms, tangent w), default samples
// per kind and stride, transformed bounds, type names and the base projection
// notices.
#include "shape_test_utils.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "kr_perf_monitor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	// A leaf that implements nothing optional.
	class CBareShape : public CShapeDescriptor
	{
	public:
		CBareShape() : CShapeDescriptor(ShapeType_Mesh, 0) {}
		void	LocalBounds(CAABB &out) const override { out = CAABB(CFloat3(-1.0f), CFloat3(1.0f)); }
		bool	SampleVolume(const CFloat4x4 &, SSamplerQuery &) const override { return true; }
		bool	SampleSurface(const CFloat4x4 &, SSamplerQuery &) const override { return true; }
	};

	CFloat4x4	RotationZ90()
	{
		CFloat4x4	m = CFloat4x4::Identity();
		m[0] = CFloat4(0.0f, 1.0f, 0.0f, 0.0f);
		m[1] = CFloat4(-1.0f, 0.0f, 0.0f, 0.0f);
		return m;
	}
}

TEST(ShapeBase, TransformSampledToWorldIdentityTolerance)
{
	for (float eps : { 1e-6f, 2e-6f })
	{
		CFloat4x4	t = CFloat4x4::Identity();
		t[1][2] = eps;				// one rotation component off identity
		CFloat3		pos[2] = { CFloat3(1.0f, 2.0f, 3.0f), CFloat3(0.0f, 1.0f, 0.0f) };
		SSamplerQuery	q = Query(nullptr, ShapeSample_Position, pos, 2, 12);
		CShapeDescriptor::TransformSampledToWorld(t, q);
		if (eps == 1e-6f)
			EXPECT_EQ(pos[0].z(), 3.0f) << "within 1e-6: untouched";
		else
			EXPECT_EQ(pos[0].z(), 3.0f + 2.0f * eps) << "2e-6 transforms";
	}
}

TEST(ShapeBase, TransformSampledToWorldKinds)
{
	const CFloat4x4	shift = Translation(1.0f, 0.0f, 0.0f);
	const CFloat4x4	rot = RotationZ90();
	// Translation only: positions move, normals and velocities stay.
	CFloat3	p(1.0f, 2.0f, 3.0f), n(1.0f, 0.0f, 0.0f);
	SSamplerQuery	qp = Query(nullptr, ShapeSample_Position, &p, 1, 12), qn = Query(nullptr, ShapeSample_Normal, &n, 1, 12);
	CShapeDescriptor::TransformSampledToWorld(shift, qp);
	CShapeDescriptor::TransformSampledToWorld(shift, qn);
	EXPECT_EQ(p, CFloat3(2.0f, 2.0f, 3.0f));
	EXPECT_EQ(n, CFloat3(1.0f, 0.0f, 0.0f));
	// Rotation with translation (0, 0, 0, 1): positions (stride 16, w becomes 1) and normals turn.
	alignas(16) CFloat4	p4(1.0f, 0.0f, 0.0f, 9.0f);
	SSamplerQuery	qp4 = Query(nullptr, ShapeSample_Position, &p4, 1, 16);
	CShapeDescriptor::TransformSampledToWorld(rot, qp4);
	EXPECT_EQ(p4, CFloat4(0.0f, 1.0f, 0.0f, 1.0f));
	CShapeDescriptor::TransformSampledToWorld(rot, qn);
	EXPECT_EQ(n, CFloat3(0.0f, 1.0f, 0.0f));
	// Tangents keep w.
	alignas(16) CFloat4	tg(1.0f, 0.0f, 0.0f, -1.0f);
	SSamplerQuery	qt = Query(nullptr, ShapeSample_Tangent, &tg, 1, 16);
	CShapeDescriptor::TransformSampledToWorld(rot, qt);
	EXPECT_EQ(tg, CFloat4(0.0f, 1.0f, 0.0f, -1.0f));
	// Colours are never touched.
	alignas(16) CFloat4	c(1.0f, 2.0f, 3.0f, 4.0f);
	SSamplerQuery	qc = Query(nullptr, ShapeSample_Color, &c, 1, 16);
	CShapeDescriptor::TransformSampledToWorld(rot, qc);
	EXPECT_EQ(c, CFloat4(1.0f, 2.0f, 3.0f, 4.0f));
}

// Sampled directions stay unit vectors under scaled, non-uniform, mirrored
// and sheared transforms: normals through the inverse transpose (still
// perpendicular to the surface, on its outer side), tangents through the
// transform itself; velocities keep the scale.
TEST(ShapeBase, TransformSampledToWorldKeepsDirectionsAtUnitLength)
{
	auto	rows = [](CFloat3 r0, CFloat3 r1, CFloat3 r2)
	{
		CFloat4x4	m = CFloat4x4::Identity();
		m[0] = CFloat4(r0, 0.0f);
		m[1] = CFloat4(r1, 0.0f);
		m[2] = CFloat4(r2, 0.0f);
		m[3] = CFloat4(4.0f, 5.0f, 6.0f, 1.0f);
		return m;
	};
	const float	h = 0.70710678f;
	struct SCase { const char *m_Name; CFloat4x4 m_Transform; u32 m_Kind; CFloat3 m_In; CFloat3 m_Out; };
	const SCase	cases[] =
	{
		{ "uniform scale 2", rows(CFloat3(2, 0, 0), CFloat3(0, 2, 0), CFloat3(0, 0, 2)), ShapeSample_Normal, CFloat3(0, 1, 0), CFloat3(0, 1, 0) },
		// The face x + y = c of a shape stretched 3 times along y: x + y / 3 = c.
		{ "non-uniform", rows(CFloat3(1, 0, 0), CFloat3(0, 3, 0), CFloat3(0, 0, 1)), ShapeSample_Normal, CFloat3(h, h, 0), CFloat3(0.9486833f, 0.31622777f, 0) },
		{ "mirrored", rows(CFloat3(-1, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1)), ShapeSample_Normal, CFloat3(1, 0, 0), CFloat3(-1, 0, 0) },
		{ "mirrored and scaled", rows(CFloat3(-2, 0, 0), CFloat3(0, 2, 0), CFloat3(0, 0, 2)), ShapeSample_Normal, CFloat3(1, 0, 0), CFloat3(-1, 0, 0) },
		// y sheared into x: the face x = 1 leans, its normal turns away from y.
		{ "sheared normal", rows(CFloat3(1, 0, 0), CFloat3(1, 1, 0), CFloat3(0, 0, 1)), ShapeSample_Normal, CFloat3(1, 0, 0), CFloat3(h, -h, 0) },
		{ "sheared tangent", rows(CFloat3(1, 0, 0), CFloat3(1, 1, 0), CFloat3(0, 0, 1)), ShapeSample_Tangent, CFloat3(0, 1, 0), CFloat3(h, h, 0) },
		{ "scaled tangent", rows(CFloat3(0, 3, 0), CFloat3(-3, 0, 0), CFloat3(0, 0, 3)), ShapeSample_Tangent, CFloat3(1, 0, 0), CFloat3(0, 1, 0) },
		{ "velocity keeps the scale", rows(CFloat3(2, 0, 0), CFloat3(0, 2, 0), CFloat3(0, 0, 2)), ShapeSample_Velocity, CFloat3(1, 0, 0), CFloat3(2, 0, 0) },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		for (u32 stride : { 12u, 16u })
		{
			if (c.m_Kind == ShapeSample_Tangent && stride == 12)
				continue;
			alignas(16) CFloat4	v[5];
			for (u32 i = 0; i < 5; ++i)
			{
				const CFloat4	e(c.m_In, -1.0f);
				memcpy(reinterpret_cast<u8*>(v) + i * stride, &e, stride);
			}
			SSamplerQuery	q = Query(nullptr, c.m_Kind, v, 5, stride);
			CShapeDescriptor::TransformSampledToWorld(c.m_Transform, q);
			for (u32 i = 0; i < 5; ++i)
			{
				const float	*e = reinterpret_cast<const float*>(reinterpret_cast<const u8*>(v) + i * stride);
				for (u32 k = 0; k < 3; ++k)
					EXPECT_NEAR(e[k], c.m_Out[k], 1e-6f) << "stride " << stride << ", element " << i << ", component " << k;
				if (c.m_Kind == ShapeSample_Tangent)
				{
					EXPECT_EQ(e[3], -1.0f) << "w kept";
				}
			}
		}
	}
	// The defaults are directions too: the scaled transform's Up axis, at unit length.
	CFloat3	n[2];
	SSamplerQuery	qn = Query(nullptr, ShapeSample_Normal, n, 2, 12);
	CShapeDescriptor::FillDefaultSamples(rows(CFloat3(2, 0, 0), CFloat3(0, 0, 2), CFloat3(0, -2, 0)), qn);
	EXPECT_EQ(n[0], CFloat3(0, 0, 1));
	EXPECT_EQ(n[1], CFloat3(0, 0, 1));
}

TEST(ShapeBase, FillDefaultSamplesPerKindAndStride)
{
	CFloat4x4	t = RotationZ90();
	t[3] = CFloat4(5.0f, 6.0f, 7.0f, 1.0f);
	struct SCase { u32 m_Kind; u32 m_Stride; float m_Expected[4]; u32 m_Floats; };
	const SCase	cases[] = {
		{ ShapeSample_PCoords, 12, { 0, 0, 0 }, 3 },
		{ ShapeSample_Position, 12, { 5, 6, 7 }, 3 },
		{ ShapeSample_Position, 16, { 5, 6, 7, 0 }, 4 },
		{ ShapeSample_Normal, 12, { -1, 0, 0 }, 3 },		// the Up row (row 1 in Y-up)
		{ ShapeSample_Normal, 16, { -1, 0, 0, 0 }, 4 },
		{ ShapeSample_Tangent, 16, { 0, 1, 0, 0 }, 4 },	// the Right row
		{ ShapeSample_Texcoord, 8, { 0, 0 }, 2 },
		{ ShapeSample_Texcoord, 12, { 0, 0 }, 2 },
		{ ShapeSample_Color, 16, { 0, 0, 0, 0 }, 4 },
		{ ShapeSample_Color, 20, { 0, 0, 0, 0 }, 4 },
		{ ShapeSample_Velocity, 16, { 0, 0, 0 }, 3 },
	};
	for (const SCase &c : cases)
	{
		CBuffer	buf(3 * 20, 0xA5);
		SSamplerQuery	q = Query(nullptr, c.m_Kind, buf.At(0), 3, c.m_Stride);
		CShapeDescriptor::FillDefaultSamples(t, q);
		for (u32 e = 0; e < 3; ++e)
		{
			const float	*f = buf.At<float>(e * c.m_Stride);
			for (u32 k = 0; k < c.m_Floats; ++k)
				EXPECT_EQ(f[k], c.m_Expected[k]) << "kind " << c.m_Kind << " stride " << c.m_Stride << " element " << e;
			// Bytes between strided elements stay untouched.
			if (c.m_Stride > 4 * c.m_Floats && c.m_Kind != ShapeSample_Position && c.m_Kind != ShapeSample_Normal)
			{
				EXPECT_EQ(Bits(f[c.m_Floats]), 0xA5A5A5A5u) << "kind " << c.m_Kind;
			}
		}
	}
}

TEST(ShapeBase, TransformedBoundsAndNames)
{
	CShapeDescriptor_Box	box(CFloat3(2.0f, 4.0f, 6.0f));
	box.m_LocalTransform = RotationZ90();
	CAABB	b;
	box.TransformedBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-2.0f, -1.0f, -3.0f));
	EXPECT_EQ(b.m_Max, CFloat3(2.0f, 1.0f, 3.0f));
	EXPECT_EQ(box.m_Weight, 1.0f);
	EXPECT_EQ(box.SampleKindsMask(), 0x00060006u);

	EXPECT_STREQ(CShapeDescriptor::GetTypeName(ShapeType_Box), "box");
	EXPECT_STREQ(CShapeDescriptor::GetTypeName(ShapeType_MeshCollection), "meshCollection");
	EXPECT_EQ(CShapeDescriptor::GetTypeName(EShapeType(8)), nullptr);
	EXPECT_EQ(CShapeDescriptor::GetTypeName(EShapeType(0xFFFFFFFFu)), nullptr);
}

TEST(ShapeBase, BaseOperationsAndProjectionNotices)
{
	CBareShape	shape;
	EXPECT_EQ(shape.Volume(), 0.0f);
	CFloat3		p[2] = { CFloat3(0.0f), CFloat3(1.0f) };
	u32			inside[2] = { 7, 7 };
	shape.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<u32>(inside, 2));
	EXPECT_EQ(inside[0] | inside[1], 0u);
	EXPECT_FALSE(shape.SampleSurfaceParametricCoordsFromUV(TStridedMemoryView<CFloat3>(), TStridedMemoryView<const CFloat2>()));

	CPerfMonitor	*monitor = Profiler::SlowPathMonitor();
	ASSERT_NE(monitor, nullptr);
	CPerfMonitor::Clear(monitor);
	alignas(16) CFloat4	proj[2];
	CFloat3				pc[2];
	EXPECT_FALSE(shape.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<CFloat4>(proj, 2), TStridedMemoryView<CFloat3>(pc, 2)));
	EXPECT_EQ(CPerfMonitor::EntryCount(monitor), 1u) << "only Project's notice";
	EXPECT_FALSE(shape.ProjectParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<CFloat3>(pc, 2)));
	EXPECT_EQ(CPerfMonitor::EntryCount(monitor), 2u);
	CPerfMonitor::Clear(monitor);
}

// The axis shapes stand along the global frame's Up for every query: in each
// built-in frame a ray sent across the axis, a quarter of the height up that
// axis, meets the wall where a sampled point lies (its distance, its normal),
// and the point it hits is on the shape's boundary by Contains. Under a
// Z-up frame a shape that rays read along world Y would be missed.
TEST_F(CShapeTest, AxisShapesMeetRaysWhereTheirOtherQueriesPutThemInEveryFrame)
{
	const CShapeDescriptor_Cylinder	cylinder(1.0f, 4.0f, 0.0f);
	const CShapeDescriptor_Capsule	capsule(1.0f, 4.0f, 0.0f);
	const CShapeDescriptor_Cone		cone(2.0f, 4.0f);
	struct SCase
	{
		const char					*m_Name;
		const CShapeDescriptor		*m_Shape;
		float						m_Height;	// where the ray crosses, up the axis
		float						m_Radius;	// the wall's radius there
	};
	const SCase	shapes[] =
	{
		{ "cylinder", &cylinder, 1.0f, 1.0f },
		{ "capsule", &capsule, 1.0f, 1.0f },
		{ "cone", &cone, 1.0f, 1.5f },
	};
	const ECoordinateFrame	frames[] = { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up };
	for (const ECoordinateFrame frame : frames)
	{
		CCoordinateFrame::SetGlobalFrame(frame);
		const s32	mapped = CCoordinateFrame::AxisMapping(frame)[1];
		const u32	up = u32(mapped < 0 ? -mapped : mapped) - 1, side = up == 0 ? 1 : 0;
		for (const SCase &c : shapes)
		{
			SCOPED_TRACE(std::string(c.m_Name) + " in frame " + std::to_string(u32(frame)));
			CFloat3	origin(0.0f), direction(0.0f);
			origin[up] = c.m_Height;
			origin[side] = 5.0f;
			direction[side] = -1.0f;
			SRays	r;
			r.Add(origin, direction, 10.0f);
			r.Trace(*c.m_Shape, CFloat4x4::Identity());
			ASSERT_EQ(r.m_Objects[0], kShapeDefaultHitObject);
			EXPECT_NEAR(r.m_Distances[0], 5.0f - c.m_Radius, 1e-4f);
			EXPECT_NEAR(r.m_Normals[0][side], c.m_Shape == &cone ? 2.0f / std::sqrt(5.0f) : 1.0f, 1e-4f);
			// Just inside the hit point, and just outside.
			CFloat3	p[2] = { origin, origin };
			p[0][side] = c.m_Radius - 0.01f;
			p[1][side] = c.m_Radius + 0.01f;
			u32		in[2];
			c.m_Shape->Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<u32>(in, 2));
			EXPECT_EQ(in[0], 0xFFFFFFFFu);
			EXPECT_EQ(in[1], 0u);
		}
	}
}

// The bounds of the shapes whose height stands along the global frame's Up
// cover what they sample, in the four built-in frames and in a user frame
// whose Up is X: the local bounds put the height on the frame's Up component
// (exactly the shape's extent along it, the radius across), every surface and
// volume sample lies within them, and the samples of a shape placed by a
// turned and moved transform lie within its transformed bounds. Bounds that
// kept the height on Y would leave the samples along Z (or X) outside.
TEST_F(CShapeTest, AxisShapesBoundWhatTheySampleInEveryFrame)
{
	CShapeDescriptor_Cylinder	cylinder(0.5f, 4.0f, 0.25f);
	CShapeDescriptor_Capsule	capsule(0.5f, 3.0f, 0.0f);
	CShapeDescriptor_Cone		cone(1.5f, 4.0f);
	CShapeDescriptor_Ellipsoid	hemisphere(CFloat3(1.0f, 2.0f, 3.0f), 1.0f, 0.0f, 0.5f);
	struct SCase
	{
		const char				*m_Name;
		CShapeDescriptor		*m_Shape;
		float					m_UpMin, m_UpMax;	// along the frame's Up; the hemisphere's scaled by its Up scale
		float					m_Across;			// on the two other axes; the hemisphere's scaled by theirs
	};
	const SCase	shapes[] =
	{
		{ "cylinder", &cylinder, -2.0f, 2.0f, 0.5f },
		{ "capsule", &capsule, -2.0f, 2.0f, 0.5f },
		{ "cone", &cone, 0.0f, 4.0f, 1.5f },
		{ "hemisphere", &hemisphere, 0.0f, 1.0f, 1.0f },
	};
	// 90 degrees about X, then moved.
	CFloat4x4	turned = CFloat4x4::Identity();
	turned[1] = CFloat4(0.0f, 0.0f, 1.0f, 0.0f);
	turned[2] = CFloat4(0.0f, -1.0f, 0.0f, 0.0f);
	turned[3] = CFloat4(1.0f, 2.0f, 3.0f, 1.0f);
	for (const SCase &c : shapes)
		c.m_Shape->m_LocalTransform = turned;
	const SAxisSystem	savedUserFrame = CCoordinateFrame::AxisSystemOf(User_Frame_0);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Up, Axis_Backward, Axis_Right);
	const ECoordinateFrame	frames[] = { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up, User_Frame_0 };
	// The samples outside `b`, and the first of them.
	auto	outside = [](const CAABB &b, const std::vector<CFloat3> &samples, CFloat3 &first)
	{
		u32	n = 0;
		for (const CFloat3 &p : samples)
		{
			bool	in = true;
			for (u32 k = 0; k < 3; ++k)
				in = in && p[k] >= b.m_Min[k] - 1e-4f && p[k] <= b.m_Max[k] + 1e-4f;
			if (!in && n++ == 0)
				first = p;
		}
		return n;
	};
	for (const ECoordinateFrame frame : frames)
	{
		CCoordinateFrame::SetGlobalFrame(frame);
		const s32	*mapping = CCoordinateFrame::AxisMapping(frame);
		const u32	up = u32(mapping[1] < 0 ? -mapping[1] : mapping[1]) - 1;
		for (const SCase &c : shapes)
		{
			SCOPED_TRACE(std::string(c.m_Name) + " in frame " + std::to_string(u32(frame)));
			const CFloat3	scale = c.m_Shape == &hemisphere ? hemisphere.m_Scale : CFloat3(1.0f);
			CAABB	local;
			c.m_Shape->LocalBounds(local);
			for (u32 k = 0; k < 3; ++k)
			{
				EXPECT_FLOAT_EQ(local.m_Min[k], (k == up ? c.m_UpMin : -c.m_Across) * scale[k]) << "component " << k;
				EXPECT_FLOAT_EQ(local.m_Max[k], (k == up ? c.m_UpMax : c.m_Across) * scale[k]) << "component " << k;
			}
			float	lowest = FLT_MAX, highest = -FLT_MAX;
			for (const bool volume : { false, true })
			{
				const std::vector<CFloat3>	samples = SampleShape(*c.m_Shape, volume, ShapeSample_Position, 512, 7);
				CFloat3	first(0.0f);
				EXPECT_EQ(outside(local, samples, first), 0u) << (volume ? "volume, first " : "surface, first ") << ::testing::PrintToString(first);
				for (const CFloat3 &p : samples)
				{
					lowest = std::min(lowest, p[up]);
					highest = std::max(highest, p[up]);
				}
			}
			// The samples reach both ends of the bounds' Up extent.
			const float	height = (c.m_UpMax - c.m_UpMin) * scale[up];
			EXPECT_LT(lowest, local.m_Min[up] + 0.1f * height);
			EXPECT_GT(highest, local.m_Max[up] - 0.1f * height);

			// Placed as the shape samplers place it: by its local transform.
			CAABB	world;
			c.m_Shape->TransformedBounds(world);
			for (const bool volume : { false, true })
			{
				CFloat3	first(0.0f);
				EXPECT_EQ(outside(world, SampleShape(*c.m_Shape, volume, ShapeSample_Position, 256, 9, turned), first), 0u)
					<< (volume ? "volume, first " : "surface, first ") << ::testing::PrintToString(first);
			}
		}
	}
	CCoordinateFrame::SetUserFrame(User_Frame_0, savedUserFrame.m_Axes);
}
