// The shape resource descriptor: defaults and field states, equivalence,
// the size and radius rules, scaling, placement, reloads and frame changes;
// with meshes served from memory: sub-mesh selection, collections, weighted
// density tables, mesh reloads and subscriptions. Also the placement part
// and the shape sampler descriptor.
#include "samplers_test_support.h"
#include "shape_resource_test.h"

#include "ps_test_support.h"
#include "qw_test_env.h"

#include "eu_probability_function.h"
#include "ge_revududuzu.h"
#include "ge_shape_box.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_shape_sphere.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace QwSamplersTest;
using namespace QwShapeTest;

namespace
{
	typedef CResourceDescriptor_Shape	CShape;

	// Base for the tests that need no meshes. Descriptors are created in the fixture's file and
	// reached through their own accessors.
	class ShapeResource : public SamplersTest
	{
	protected:
		// The global frame is shared by the whole process. It is put back here and not at the end
		// of a test, so that a test stopped early by an ASSERT cannot leave Z-up to the next one.
		void	TearDown() override
		{
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			SamplersTest::TearDown();
		}
		PResourceDescriptor_Shape	New() { return m_File->New<CShape>(); }
		// A built descriptor of the type (the fields set by the callback first).
		PResourceDescriptor_Shape	Built(u32 type, const std::function<void(CShape&)> &setup = nullptr)
		{
			// The type and the setup fields are written directly, as a file load would leave them,
			// without running the edit rules. Build then has to bring them into line and create
			// the shape.
			PResourceDescriptor_Shape	d = New();
			d->m_ShapeType = type;
			if (setup)
				setup(*d);
			EXPECT_TRUE(d->Build());
			return d;
		}
		// Null while no shape is built. The cast relies on a shape resource storing only this kind
		// of descriptor.
		static CParticleSamplerDescriptor_Shape_Default	*Sampler(const CShape &d) { return static_cast<CParticleSamplerDescriptor_Shape_Default*>(d.m_SamplerDescriptor.Get()); }
	};

	// Counts the rebuild firings of a descriptor.
	struct SRebuiltCounter
	{
		u32		m_Count = 0;
		void	OnRebuilt(CShape *) { ++m_Count; }
		// Makes an equal callback on each call, from the same object and method, so Remove can be
		// given a new one to take out the one added earlier.
		CShape::CShapeRebuiltChain::SCallback	Callback() { return CShape::CShapeRebuiltChain::Make<SRebuiltCounter, &SRebuiltCounter::OnRebuilt>(this); }
	};

	// Compares exactly, without a tolerance, since the values checked with it are copied or
	// computed without rounding.
	bool	Equal3(const CFloat3 &v, float x, float y, float z) { return v.x() == x && v.y() == y && v.z() == z; }
}

TEST_F(ShapeResource, DefaultsAndFieldStates)
{
	PResourceDescriptor_Shape	d = New();
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->m_ShapeType, 0u);
	EXPECT_TRUE(Equal3(d->m_BoxDimensions, 0.5f, 0.5f, 0.5f));
	EXPECT_EQ(d->m_Radius, 1.0f);
	EXPECT_EQ(d->m_SampleDimensionality, 2u);
	EXPECT_EQ(d->m_MeshSamplingMode, 1u);
	EXPECT_EQ(d->m_SubMeshWeight, 1u);
	EXPECT_TRUE(d->m_TransformTranslate);
	EXPECT_TRUE(d->m_TransformRotate);
	EXPECT_TRUE(Equal3(d->m_NonUniformScale, 1.0f, 1.0f, 1.0f));
	EXPECT_TRUE(Equal3(d->m_MeshScale, 1.0f, 1.0f, 1.0f));
	EXPECT_EQ(CShape::FieldIndex(CStringView("SampleDimensionality")), 0u);
	EXPECT_EQ(CShape::FieldIndex(CStringView("Orientation")), 23u);

	// A case sets the three fields that the states depend on, then lists the expected state of
	// some fields by name.
	struct SCase { u32 m_Type; u32 m_SubMeshMode; u32 m_Sampling; std::vector<std::pair<const char*, u32>> m_States; };
	// In the two rows of type 6, the sub-mesh mode turns the states round: with mode 2,
	// SubMeshIndex gives 1 and SubMeshWeight 0; with mode 0, it is the reverse. Sampling mode 2
	// also brings DensityColorStream from 1 to 0.
	const SCase	cases[] =
	{
		{ 1, 0, 1, { { "BoxDimensions", 2 }, { "Height", 2 }, { "Hemisphere", 2 }, { "NonUniformScale", 2 }, { "MeshResource", 2 }, { "SubMeshIndex", 2 },
					 { "DensityChannel", 2 }, { "Radius", 0 }, { "InnerRadius", 0 }, { "NormalizedInnerRadius", 0 }, { "Position", 0 } } },
		{ 6, 2, 1, { { "SubMeshLODLevel", 1 }, { "SubMeshIndex", 1 }, { "SubMeshWeight", 0 }, { "MeshResource", 0 }, { "DensityColorStream", 1 }, { "Radius", 2 } } },
		{ 6, 0, 2, { { "SubMeshLODLevel", 0 }, { "SubMeshIndex", 0 }, { "SubMeshWeight", 1 }, { "DensityColorStream", 0 }, { "DensityChannel", 0 } } },
		{ 5, 0, 1, { { "Radius", 0 }, { "Height", 0 }, { "InnerRadius", 2 }, { "BoxDimensions", 2 } } },
		{ 0, 0, 1, { { "BoxDimensions", 0 }, { "Radius", 2 }, { "ShapeType", 0 }, { "TransformRotate", 0 } } },
	};
	for (const SCase &c : cases)
	{
		// Direct writes are enough, because FieldState works from the current values and needs
		// neither an edit callback nor a build.
		d->m_ShapeType = c.m_Type;
		d->m_SubMeshMode = c.m_SubMeshMode;
		d->m_MeshSamplingMode = c.m_Sampling;
		for (const auto &s : c.m_States)
			EXPECT_EQ(d->FieldState(CShape::FieldIndex(CStringView(s.first))), s.second) << "type " << c.m_Type << " " << s.first;
	}
}

// The ratio is never saved; every load derives it from the radii, so that a
// loaded shape keeps its inner radius in proportion when Radius is edited
// before anything builds it; a build (reload) gives the same ratio.
TEST_F(ShapeResource, SavedFilesNeverHoldTheRatio)
{
	// Build derives the ratio from the radii: 0.5 / 2 = 0.25.
	PResourceDescriptor_Shape	d = Built(ShapeType_Sphere, [](CShape &s) { s.m_Radius = 2.0f; s.m_InnerRadius = 0.5f; });
	EXPECT_EQ(d->m_NormalizedInnerRadius, 0.25f);
	for (bool binary : { false, true })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
		if (!binary)
		{
			const std::string	s(bytes.begin(), bytes.end());
			EXPECT_NE(s.find("InnerRadius"), std::string::npos);
			// The name searched for just above is also the tail of this longer one. Only both
			// checks together show that the radius is saved and the ratio is not.
			EXPECT_EQ(s.find("NormalizedInnerRadius"), std::string::npos);
		}
		// Without the build, the ratio can only come from the load itself; with it, the build must
		// arrive at the same number.
		for (bool build : { false, true })
		{
			PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/shape_reload.qwb" : "tests/shape_reload.qwfx");
			ASSERT_NE(loaded, nullptr);
			CShape	*copy = nullptr;
			// The loaded file is searched by class, so the test does not depend on where the shape
			// stands among its objects.
			for (const PBaseObject &o : loaded->Objects())
				if (CShape *shape = HBO::Cast<CShape>(o.Get()))
					copy = shape;
			ASSERT_NE(copy, nullptr);
			EXPECT_EQ(copy->m_NormalizedInnerRadius, 0.25f);
			if (build)
			{
				EXPECT_TRUE(copy->Build());
				EXPECT_EQ(copy->m_NormalizedInnerRadius, 0.25f);
			}
			// Radius below the inner radius: the inner radius keeps the ratio.
			const float	radius = 0.4f;
			// SetField runs the edit rule. The new radius 0.4 is below the inner radius 0.5, so
			// the inner radius becomes 0.25 x 0.4, about 0.1. With a ratio still at 0 it would
			// collapse to 0.
			ASSERT_TRUE(copy->SetField(CShape::FieldIndex(CStringView("Radius")), &radius));
			EXPECT_EQ(copy->m_InnerRadius, 0.25f * 0.4f) << build;
			// Unloaded before the next round, which loads the same bytes under the same path
			// again.
			loaded->Unload();
		}
	}
}

TEST_F(ShapeResource, Equivalence)
{
	// m_Change is applied to one of two descriptors that are otherwise equal, so each case shows
	// the effect of a single field or group of fields.
	struct SCase { const char *m_Name; u32 m_Type; std::function<void(CShape&)> m_Change; bool m_Equivalent; };
	// Only the fields used by the type count: a box ignores Radius, and a type outside the known
	// ones ignores all the sizes, yet placement still counts for it. A NaN on one side makes the
	// two differ.
	const SCase	cases[] =
	{
		{ "same", ShapeType_Mesh, [](CShape &) {}, true },
		{ "SubMeshWeight", ShapeType_Mesh, [](CShape &s) { s.m_SubMeshWeight = 2; }, true },
		{ "MeshResource", ShapeType_Mesh, [](CShape &s) { s.m_MeshResource = CString("b.ruvo"); }, false },
		{ "DensityChannel", ShapeType_Mesh, [](CShape &s) { s.m_DensityChannel = 3; }, false },
		{ "MeshScale", ShapeType_Mesh, [](CShape &s) { s.m_MeshScale = CFloat3(1.0f, 1.0f, -1.0f); }, false },
		{ "box Radius", ShapeType_Box, [](CShape &s) { s.m_Radius = 7.0f; }, true },
		{ "box dimensions", ShapeType_Box, [](CShape &s) { s.m_BoxDimensions = CFloat3(0.5f, 0.5f, 0.25f); }, false },
		{ "sphere ratio", ShapeType_Sphere, [](CShape &s) { s.m_NormalizedInnerRadius = 0.5f; }, false },
		{ "sphere NaN", ShapeType_Sphere, [](CShape &s) { s.m_Radius = std::nanf(""); }, false },
		{ "ellipsoid hemisphere", ShapeType_Ellipsoid, [](CShape &s) { s.m_Hemisphere = true; }, false },
		{ "cone height", ShapeType_Cone, [](CShape &s) { s.m_Height = 2.0f; }, false },
		{ "Position", ShapeType_Box, [](CShape &s) { s.m_Position = CFloat3(0.0f, 1.0f, 0.0f); }, false },
		{ "Orientation", ShapeType_Box, [](CShape &s) { s.m_Orientation = CFloat3(0.0f, 0.0f, 90.0f); }, false },
		{ "TransformTranslate", ShapeType_Box, [](CShape &s) { s.m_TransformTranslate = false; }, false },
		{ "TransformRotate", ShapeType_Box, [](CShape &s) { s.m_TransformRotate = false; }, false },
		{ "SampleDimensionality", ShapeType_Box, [](CShape &s) { s.m_SampleDimensionality = 3; }, false },
		{ "out of range", 9, [](CShape &s) { s.m_Radius = 3.0f; s.m_BoxDimensions = CFloat3(9.0f); }, true },
		{ "out of range, moved", 9, [](CShape &s) { s.m_Position = CFloat3(1.0f); }, false },
	};
	for (const SCase &c : cases)
	{
		PResourceDescriptor_Shape	a = New(), b = New();
		a->m_ShapeType = c.m_Type;
		b->m_ShapeType = c.m_Type;
		c.m_Change(*b);
		// Checked in both directions, because the comparison has to be symmetric.
		EXPECT_EQ(a->IsEquivalent(b.Get()), c.m_Equivalent) << c.m_Name;
		EXPECT_EQ(b->IsEquivalent(a.Get()), c.m_Equivalent) << c.m_Name;
	}
	PResourceDescriptor_Shape	a = New();
	{
		PResourceDescriptor_Shape	b = New();
		b->m_ShapeType = ShapeType_Sphere;
		EXPECT_FALSE(a->IsEquivalent(b.Get()));
		EXPECT_FALSE(a->IsEquivalent(nullptr));
		TRefPtr<CResourceDescriptor_Curve>	curve = m_File->New<CResourceDescriptor_Curve>();
		EXPECT_FALSE(a->IsEquivalent(curve.Get()));
	}
}

TEST_F(ShapeResource, PositionAndOrientationMoveTheShapeInPlace)
{
	PResourceDescriptor_Shape	d = Built(ShapeType_Sphere);
	// Kept as plain pointers to show that the edits below change these objects in place and do not
	// replace them.
	CShapeDescriptor	*shape = d->Shape();
	ASSERT_NE(shape, nullptr);
	CParticleSamplerDescriptor_Shape_Default	*sampler = Sampler(*d);
	ASSERT_NE(sampler, nullptr);
	EXPECT_EQ(sampler->m_Shape.Get(), shape);
	// The runtime descriptor points at the matrix inside the resource, so a move is seen without
	// touching it. The resource must stay alive while that matrix is read.
	EXPECT_EQ(sampler->m_Transforms, &d->m_Transforms);
	// The previous transforms are the current ones and both velocities are null, so a placed shape
	// does not appear to move between frames.
	EXPECT_EQ(sampler->m_PrevTransforms, &d->m_Transforms);
	EXPECT_EQ(sampler->m_AngularVelocity, nullptr);
	EXPECT_EQ(sampler->m_LinearVelocity, nullptr);

	EXPECT_TRUE(SetShapeField(*d, "Position", CFloat3(1.0f, 2.0f, 3.0f)));
	EXPECT_EQ(d->Shape(), shape);
	EXPECT_EQ(Sampler(*d), sampler);
	EXPECT_EQ(shape->m_LocalTransform[3].x(), 1.0f);
	EXPECT_EQ(shape->m_LocalTransform[3].z(), 3.0f);
	// Read through the runtime descriptor's pointer, to show that the resource's own matrix moved
	// along with the shape's.
	EXPECT_EQ((*sampler->m_Transforms)[3].y(), 2.0f);

	// 90 degrees about Y: X goes to -Z; a tiny angle is stored as exactly 0.
	EXPECT_TRUE(SetShapeField(*d, "Orientation", CFloat3(1e-9f, 90.0f, -1e-9f)));
	EXPECT_TRUE(Equal3(d->m_Orientation, 0.0f, 90.0f, 0.0f));
	EXPECT_EQ(d->Shape(), shape);
	EXPECT_NEAR(shape->m_LocalTransform[0].x(), 0.0f, 1e-6f);
	// Row 0 is where the X axis ends up, here (0, 0, -1). The tolerance absorbs the rounding of
	// the 90 degree rotation.
	EXPECT_NEAR(shape->m_LocalTransform[0].z(), -1.0f, 1e-6f);
	EXPECT_NEAR(shape->m_LocalTransform[2].x(), 1.0f, 1e-6f);
	// Turning the shape rebuilds the matrix but keeps the position set before, so Y is still 2.
	EXPECT_EQ(shape->m_LocalTransform[3].y(), 2.0f);
}

TEST_F(ShapeResource, RadiusRules)
{
	// One edit, whether it is accepted, and the three related values expected after it. The steps
	// of a sequence build on each other.
	struct SStep { const char *m_Field; float m_Value; bool m_Accepted; float m_Radius, m_Inner, m_Ratio; };
	// In the second sequence, radius 2 and inner radius 1 give 0.5. An inner radius of 3 exceeds
	// the radius and is refused, with nothing changed. Radius 0.5 then falls below the inner
	// radius, which becomes 0.5 x 0.5 = 0.25. In the third, radius 0 gives 0 for both others and
	// never divides by zero.
	const std::vector<std::vector<SStep>>	sequences =
	{
		{ { "Radius", 2.0f, true, 2.0f, 0.0f, 0.0f }, { "NormalizedInnerRadius", 0.5f, true, 2.0f, 1.0f, 0.5f } },
		{ { "Radius", 2.0f, true, 2.0f, 0.0f, 0.0f }, { "InnerRadius", 1.0f, true, 2.0f, 1.0f, 0.5f },
		  { "InnerRadius", 3.0f, false, 2.0f, 1.0f, 0.5f }, { "Radius", 0.5f, true, 0.5f, 0.25f, 0.5f } },
		{ { "Radius", 2.0f, true, 2.0f, 0.0f, 0.0f }, { "InnerRadius", 1.0f, true, 2.0f, 1.0f, 0.5f }, { "Radius", 0.0f, true, 0.0f, 0.0f, 0.0f } },
		// The ratio that overshoots keeps its value while the InnerRadius write is refused.
		{ { "Radius", 2.0f, true, 2.0f, 0.0f, 0.0f }, { "InnerRadius", 1.0f, true, 2.0f, 1.0f, 0.5f }, { "Radius", 1.0f, true, 1.0f, 1.0f, 1.0f } },
	};
	// The box and the cone are included because the rules act on the stored fields, whether or not
	// the shape uses them.
	for (u32 type : { u32(ShapeType_Sphere), u32(ShapeType_Cylinder), u32(ShapeType_Box), u32(ShapeType_Cone) })
	{
		for (const std::vector<SStep> &steps : sequences)
		{
			// Every sequence starts from a fresh descriptor, with radius 1 and no inner radius.
			PResourceDescriptor_Shape	d = Built(type);
			for (const SStep &s : steps)
			{
				EXPECT_EQ(SetShapeField(*d, s.m_Field, s.m_Value), s.m_Accepted) << type << " " << s.m_Field << " " << s.m_Value;
				EXPECT_EQ(d->m_Radius, s.m_Radius) << type << " " << s.m_Field << " " << s.m_Value;
				EXPECT_EQ(d->m_InnerRadius, s.m_Inner) << type << " " << s.m_Field << " " << s.m_Value;
				EXPECT_EQ(d->m_NormalizedInnerRadius, s.m_Ratio) << type << " " << s.m_Field << " " << s.m_Value;
			}
		}
	}
	// After an InnerRadius edit on a cone, the ratio edit still reaches InnerRadius.
	PResourceDescriptor_Shape	cone = Built(ShapeType_Cone, [](CShape &s) { s.m_Radius = 2.0f; });
	EXPECT_TRUE(SetShapeField(*cone, "InnerRadius", 1.0f));
	EXPECT_TRUE(SetShapeField(*cone, "NormalizedInnerRadius", 0.25f));
	// The ratio 0.25 times the radius 2 gives 0.5, replacing the 1.0 written just before.
	EXPECT_EQ(cone->m_InnerRadius, 0.5f);

	// The live shape follows.
	PResourceDescriptor_Shape	sphere = Built(ShapeType_Sphere);
	EXPECT_TRUE(SetShapeField(*sphere, "Radius", 3.0f));
	EXPECT_TRUE(SetShapeField(*sphere, "InnerRadius", 1.5f));
	// Fetched after the edits, so this part proves the values and not that the shape object stayed
	// the same.
	const CShapeDescriptor_Sphere	*live = static_cast<const CShapeDescriptor_Sphere*>(sphere->Shape());
	EXPECT_EQ(live->m_Radius, 3.0f);
	EXPECT_EQ(live->m_InnerRadius, 1.5f);
}

TEST_F(ShapeResource, SizesTakeAbsoluteValuesExceptMeshScale)
{
	PResourceDescriptor_Shape	box = Built(ShapeType_Box);
	CShapeDescriptor	*shape = box->Shape();
	CParticleSamplerDescriptor	*sampler = box->m_SamplerDescriptor.Get();
	// The signs are dropped in the stored field as well as in the live shape, so the two cannot
	// disagree.
	EXPECT_TRUE(SetShapeField(*box, "BoxDimensions", CFloat3(-1.0f, 2.0f, -3.0f)));
	EXPECT_TRUE(Equal3(box->m_BoxDimensions, 1.0f, 2.0f, 3.0f));
	EXPECT_TRUE(Equal3(static_cast<CShapeDescriptor_Box*>(shape)->m_Dimensions, 1.0f, 2.0f, 3.0f));
	// Radius means nothing to a box: shape and sampler descriptor untouched.
	EXPECT_TRUE(SetShapeField(*box, "Radius", 5.0f));
	EXPECT_EQ(box->Shape(), shape);
	EXPECT_EQ(box->m_SamplerDescriptor.Get(), sampler);
	EXPECT_EQ(static_cast<CParticleSamplerDescriptor_Shape_Default*>(sampler)->m_Shape.Get(), shape);

	// A height read from a file is stored positive on reload.
	PResourceDescriptor_Shape	cylinder = Built(ShapeType_Cylinder, [](CShape &s) { s.m_Height = -2.0f; s.m_NonUniformScale = CFloat3(-2.0f, 1.0f, -1.0f); });
	// Build writes the corrected height back into the field. It does not merely pass a positive
	// value to the shape.
	EXPECT_EQ(cylinder->m_Height, 2.0f);
	EXPECT_EQ(static_cast<const CShapeDescriptor_Cylinder*>(cylinder->Shape())->m_Height, 2.0f);
	EXPECT_TRUE(Equal3(cylinder->m_NonUniformScale, 2.0f, 1.0f, 1.0f));

	PResourceDescriptor_Shape	mesh = Built(ShapeType_Mesh);
	// The scale of a mesh may be negative and keeps its sign, in the field and in the shape alike.
	EXPECT_TRUE(SetShapeField(*mesh, "MeshScale", CFloat3(1.0f, -2.0f, 1.0f)));
	EXPECT_TRUE(Equal3(mesh->m_MeshScale, 1.0f, -2.0f, 1.0f));
	// The type is checked before the cast below, which would be invalid for any other shape.
	ASSERT_EQ(mesh->Shape()->ShapeType(), ShapeType_Mesh);
	EXPECT_TRUE(Equal3(static_cast<const CShapeDescriptor_Mesh*>(mesh->Shape())->m_Scale, 1.0f, -2.0f, 1.0f));
}

TEST_F(ShapeResource, ApplyScale)
{
	// The first four numbers and the scale go in; the m_Exp values are the fields expected after
	// ApplyScale.
	struct SCase { const char *m_Name; u32 m_Type; float m_Radius, m_Inner, m_Height; CFloat3 m_Scale; float m_ExpRadius, m_ExpInner, m_ExpRatio, m_ExpHeight; };
	// In the refused case, the inner radius is written before the radius: 0.8 x 2 = 1.6 is above
	// the current radius 1, so 0.8 stays. The radius then becomes 2 and the ratio 0.8 / 2 = 0.4.
	// For the sphere, the radius factor is 2, which is (1 + 2 + 3) / 3.
	const SCase	cases[] =
	{
		{ "cylinder", ShapeType_Cylinder, 1.0f, 0.5f, 1.0f, CFloat3(2.0f), 2.0f, 1.0f, 0.5f, 2.0f },
		// The InnerRadius write (1.6) exceeds the current Radius and is refused.
		{ "cylinder, inner refused", ShapeType_Cylinder, 1.0f, 0.8f, 1.0f, CFloat3(2.0f), 2.0f, 0.8f, 0.4f, 2.0f },
		{ "cone, height by the vertical axis", ShapeType_Cone, 1.0f, 0.0f, 1.0f, CFloat3(4.0f, 3.0f, 2.0f), 3.0f, 0.0f, 0.0f, 3.0f },
		{ "sphere", ShapeType_Sphere, 1.0f, 0.0f, 0.0f, CFloat3(1.0f, 2.0f, 3.0f), 2.0f, 0.0f, 0.0f, 0.0f },
	};
	for (const SCase &c : cases)
	{
		PResourceDescriptor_Shape	d = Built(c.m_Type, [&](CShape &s) { s.m_Radius = c.m_Radius; s.m_InnerRadius = c.m_Inner; s.m_Height = c.m_Height; });
		d->ApplyScale(c.m_Scale);
		EXPECT_EQ(d->m_Radius, c.m_ExpRadius) << c.m_Name;
		EXPECT_EQ(d->m_InnerRadius, c.m_ExpInner) << c.m_Name;
		// The ratio is a quotient, and 0.8 / 2 need not round to the literal 0.4, so this check
		// alone allows a few units in the last place.
		EXPECT_FLOAT_EQ(d->m_NormalizedInnerRadius, c.m_ExpRatio) << c.m_Name;
		EXPECT_EQ(d->m_Height, c.m_ExpHeight) << c.m_Name;
	}
	PResourceDescriptor_Shape	box = Built(ShapeType_Box);
	// From the default 0.5 on each axis, the products are 1, -2 and 0.5, and the field's rule
	// makes the second one positive.
	box->ApplyScale(CFloat3(2.0f, -4.0f, 1.0f));
	EXPECT_TRUE(Equal3(box->m_BoxDimensions, 1.0f, 2.0f, 0.5f));		// through the rule: positive
	PResourceDescriptor_Shape	mesh = Built(ShapeType_Mesh);
	mesh->ApplyScale(CFloat3(2.0f, -1.0f, 1.0f));
	EXPECT_TRUE(Equal3(mesh->m_MeshScale, 2.0f, -1.0f, 1.0f));
	PResourceDescriptor_Shape	ellipsoid = Built(ShapeType_Ellipsoid);
	ellipsoid->ApplyScale(CFloat3(2.0f, 3.0f, 4.0f));
	EXPECT_TRUE(Equal3(ellipsoid->m_NonUniformScale, 2.0f, 3.0f, 4.0f));

	// Z-up: the vertical direction is stored in Z, so Height takes the third component.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// Built after the frame change, so no conversion of an existing shape is mixed into the
	// result.
	PResourceDescriptor_Shape	zup = Built(ShapeType_Cylinder, [](CShape &s) { s.m_Height = 1.0f; });
	zup->ApplyScale(CFloat3(2.0f, 2.0f, 5.0f));
	EXPECT_EQ(zup->m_Height, 5.0f);
	// The factor 5 belongs to the vertical axis and does not reach the radius, which takes 2 from
	// X and Y.
	EXPECT_EQ(zup->m_Radius, 2.0f);
}

TEST_F(ShapeResource, GlobalFrameChangeRebuildsWithoutBroadcast)
{
	PResourceDescriptor_Shape	d = Built(ShapeType_Box, [](CShape &s) { s.m_BoxDimensions = CFloat3(1.0f, 2.0f, 3.0f); s.m_Position = CFloat3(0.0f, 5.0f, 0.0f); });
	SRebuiltCounter	counter;
	d->m_OnShapeRebuilt.Add(counter.Callback());
	// Holds a reference to the old shape, so its address cannot be given to the new one and the
	// inequality below is meaningful.
	const TRefPtr<CShapeDescriptor>	before = d->Shape();
	CParticleSamplerDescriptor_Shape_Default	*sampler = Sampler(*d);
	// The descriptor listens to the global frame, so the rebuild happens inside this call, with no
	// Build from the test.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	ASSERT_NE(d->Shape(), nullptr);
	EXPECT_NE(d->Shape(), before.Get());
	// Only the shape is replaced. The runtime descriptor stays and is pointed at the new shape, so
	// whoever holds it needs no notice.
	EXPECT_EQ(Sampler(*d), sampler);
	EXPECT_EQ(sampler->m_Shape.Get(), d->Shape());
	EXPECT_EQ(counter.m_Count, 0u);
	// Sizes and the position are converted into the new frame.
	EXPECT_TRUE(Equal3(static_cast<const CShapeDescriptor_Box*>(d->Shape())->m_Dimensions, 1.0f, 3.0f, 2.0f));
	EXPECT_EQ(d->Shape()->m_LocalTransform[3].z(), 5.0f);
	// The matrix shared with the runtime descriptor is converted too; otherwise the shape and its
	// placement would be in different frames.
	EXPECT_EQ(d->m_Transforms[3].z(), 5.0f);
	// The chain holds a pointer to the local counter, so the entry is taken out before the test
	// ends.
	d->m_OnShapeRebuilt.Remove(counter.Callback());
}

TEST_F(ShapeResource, UnknownShapeTypeHasNoShape)
{
	// Started before the edit, so that the error message of the unknown type is captured and can
	// be searched.
	QwTest::CScopedCapture	capture;
	PResourceDescriptor_Shape	d = Built(ShapeType_Sphere);
	ASSERT_NE(d->m_SamplerDescriptor, nullptr);
	// The field accepts the value and the edit counts as a success; only the shape and its runtime
	// descriptor are dropped.
	EXPECT_TRUE(SetShapeField(*d, "ShapeType", 9u));
	EXPECT_EQ(d->Shape(), nullptr);
	EXPECT_EQ(d->m_SamplerDescriptor, nullptr);
	const std::vector<std::string>	texts = capture->Texts();
	EXPECT_NE(std::find(texts.begin(), texts.end(), "failed creating shape type=9"), texts.end());
	// Edits without a shape keep it released.
	EXPECT_TRUE(SetShapeField(*d, "Radius", 2.0f));
	EXPECT_EQ(d->m_SamplerDescriptor, nullptr);
	// A known type brings back both objects in one edit, without a call to Build.
	EXPECT_TRUE(SetShapeField(*d, "ShapeType", u32(ShapeType_Capsule)));
	ASSERT_NE(d->Shape(), nullptr);
	EXPECT_EQ(d->Shape()->ShapeType(), ShapeType_Capsule);
	EXPECT_EQ(Sampler(*d)->m_Shape.Get(), d->Shape());
}

TEST_F(ShapeResource, SamplerDescriptor)
{
	// Built over no shape at all: it is still valid, and its transforms stay null because only the
	// resource fills them in.
	const PParticleSamplerDescriptor_Shape_Default	empty = Mem::New<CParticleSamplerDescriptor_Shape_Default>(nullptr);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->m_Shape, nullptr);
	EXPECT_EQ(empty->m_Transforms, nullptr);
	EXPECT_EQ(empty->m_PrevTransforms, nullptr);
	EXPECT_TRUE(empty->IsValid());
	EXPECT_EQ(empty->MemoryFootprint(), u32(sizeof(CParticleSamplerDescriptor_Shape_Default)));
	PResourceDescriptor_Shape	d = Built(ShapeType_Cone);
	// The descriptor made by a resource and one made by hand report the same kind.
	EXPECT_EQ(d->m_SamplerDescriptor->SamplerKindID(), empty->SamplerKindID());

	// The last release of a sampler descriptor releases one reference of its shape.
	const TRefPtr<CShapeDescriptor>	shape = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	// The runtime descriptor takes a reference of its own beside the local one, which makes 2.
	PParticleSamplerDescriptor_Shape_Default	holder = Mem::New<CParticleSamplerDescriptor_Shape_Default>(shape.Get());
	EXPECT_EQ(shape->RefCount(), 2u);
	holder = nullptr;
	EXPECT_EQ(shape->RefCount(), 1u);

	// A default descriptor of the resource is not stored.
	PParticleSamplerDescriptor_Shape_Default	fresh = d->NewDefaultDescriptor();
	ASSERT_NE(fresh, nullptr);
	// A separate object that shares the resource's shape and transforms. The resource keeps using
	// the one it had.
	EXPECT_NE(fresh.Get(), d->m_SamplerDescriptor.Get());
	EXPECT_EQ(fresh->m_Shape.Get(), d->Shape());
	EXPECT_EQ(fresh->m_Transforms, &d->m_Transforms);
}

TEST_F(ShapeResource, TransformsPart)
{
	// Starts at the identity, both as a quaternion and as a matrix.
	CBasicTransformsStorageHelper	t;
	EXPECT_EQ(t.m_Quaternion.w(), 1.0f);
	EXPECT_EQ(t.m_Transforms[2].z(), 1.0f);
	// The two rows are where the X and the Y axis end up after the rotation, which is enough to
	// tell the order of the angles apart.
	struct SCase { CFloat3 m_Degrees; CFloat4 m_Row0, m_Row1; };
	const SCase	cases[] =
	{
		{ CFloat3(90.0f, 0.0f, 0.0f), CFloat4(1.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 1.0f, 0.0f) },
		{ CFloat3(0.0f, 0.0f, 90.0f), CFloat4(0.0f, 1.0f, 0.0f, 0.0f), CFloat4(-1.0f, 0.0f, 0.0f, 0.0f) },
		// About X, then about Y: the Y axis goes to +Z, then to +X; the X axis goes to -Z.
		{ CFloat3(90.0f, 90.0f, 0.0f), CFloat4(0.0f, 0.0f, -1.0f, 0.0f), CFloat4(1.0f, 0.0f, 0.0f, 0.0f) },
	};
	for (const SCase &c : cases)
	{
		t.m_Orientation = c.m_Degrees;
		t.m_Position = CFloat3(1.0f, 2.0f, 3.0f);
		// The same object serves all cases, so a rebuild has to start from the angles and must not
		// add to the rotation left by the case before.
		EXPECT_TRUE(t.RebuildOrientation());
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_NEAR(t.m_Transforms[0][i], c.m_Row0[i], 1e-6f) << c.m_Degrees.x() << " " << c.m_Degrees.z() << " row 0." << i;
			EXPECT_NEAR(t.m_Transforms[1][i], c.m_Row1[i], 1e-6f) << c.m_Degrees.x() << " " << c.m_Degrees.z() << " row 1." << i;
		}
		// The last row is the position, unrotated, with 1 in the fourth lane. It compares exactly,
		// since no rotation is applied to it.
		EXPECT_EQ(t.m_Transforms[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
	}
	// The position and rotation follow the global frame (Z-up swaps Y and Z, negating one).
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// The stored position stays in Y-up, and only the matrix is expressed in the current global
	// frame. The expected point is therefore converted with the same library call.
	EXPECT_TRUE(t.RebuildTransforms());
	const CFloat3	p = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(t.m_Transforms[3], CFloat4(p.x(), p.y(), p.z(), 1.0f));
}

//----------------------------------------------------------------------------
// With meshes

namespace
{
	// Adds a world that serves meshes from memory, so the tests can swap or reload a mesh without
	// any file.
	class ShapeMeshResource : public ShapeResource
	{
	protected:
		void	SetUp() override
		{
			ShapeResource::SetUp();
			// The vertex-stream names of the test meshes.
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config()));
			m_World.reset(new CMeshWorld());
		}
		// The world and its meshes go first, while the mesh module they need is still running, and
		// the base fixture goes last.
		void	TearDown() override
		{
			m_World.reset();
			Revududuzu::MeshModule().Shutdown();
			ShapeResource::TearDown();
		}
		// A built MESH descriptor over the resource served at "meshes/m.ruvo".
		PResourceDescriptor_Shape	Mesh(const PResourceMesh &resource, const std::function<void(CShape&)> &setup = nullptr)
		{
			// With a null resource the path stays unserved, which is how the tests produce a mesh
			// that does not load.
			if (resource != nullptr)
				m_World->m_Handler.m_Meshes["meshes/m.ruvo"] = resource;
			PResourceDescriptor_Shape	d = m_World->NewShape();
			d->m_ShapeType = ShapeType_Mesh;
			// Both the type and the path are in place before Build, so the first shape is already
			// made from the served mesh. The callback may still replace the path.
			d->m_MeshResource = CString("meshes/m.ruvo");
			if (setup)
				setup(*d);
			EXPECT_TRUE(d->Build());
			return d;
		}
		// Null for any other shape type, so a test can assert on the result instead of casting
		// blindly. Mesh and collection shapes are told apart this way.
		static const CShapeDescriptor_Mesh	*MeshShape(const CShape &d)
		{
			return d.Shape() != nullptr && d.Shape()->ShapeType() == ShapeType_Mesh ? static_cast<const CShapeDescriptor_Mesh*>(d.Shape()) : nullptr;
		}
		static const CShapeDescriptor_MeshCollection	*Collection(const CShape &d)
		{
			return d.Shape() != nullptr && d.Shape()->ShapeType() == ShapeType_MeshCollection ? static_cast<const CShapeDescriptor_MeshCollection*>(d.Shape()) : nullptr;
		}

		std::unique_ptr<CMeshWorld>	m_World;
	};
}

TEST_F(ShapeMeshResource, EmptyOrMissingMeshGivesAMeshShapeWithoutMesh)
{
	PResourceDescriptor_Shape	noPath = m_World->NewShape();
	noPath->m_ShapeType = ShapeType_Mesh;
	EXPECT_TRUE(noPath->Build());
	ASSERT_NE(MeshShape(*noPath), nullptr);
	EXPECT_EQ(MeshShape(*noPath)->Mesh(), nullptr);
	EXPECT_EQ(Sampler(*noPath)->m_Shape.Get(), noPath->Shape());
	// Without a path nothing is requested, so there is no resource to hold or to listen to, yet a
	// mesh shape exists.
	EXPECT_EQ(noPath->MeshResource(), nullptr);

	// A path that does not load: an empty resource held and followed.
	PResourceDescriptor_Shape	missing = Mesh(nullptr);
	ASSERT_NE(MeshShape(*missing), nullptr);
	EXPECT_EQ(MeshShape(*missing)->Mesh(), nullptr);
	ASSERT_NE(missing->MeshResource(), nullptr);
	EXPECT_FALSE(missing->MeshResourceLoaded());
	// This subscription to the empty resource is what lets the file that appears below reach the
	// descriptor.
	EXPECT_EQ(missing->MeshResource()->m_OnReloaded.Count(), 1u);
	// The file appears.
	m_World->m_Handler.ReloadWith("meshes/m.ruvo", MakeResource({ 1 }));
	ASSERT_NE(MeshShape(*missing), nullptr);
	EXPECT_NE(MeshShape(*missing)->Mesh(), nullptr);
	// The runtime descriptor must point at whatever shape the reload left in place.
	EXPECT_EQ(Sampler(*missing)->m_Shape.Get(), missing->Shape());
}

TEST_F(ShapeMeshResource, SubMeshSelection)
{
	QwTest::CScopedCapture	capture;
	const PResourceMesh	five = MakeResource({ 5 });
	PResourceDescriptor_Shape	d = Mesh(five, [](CShape &s) { s.m_SubMeshIndex = 7; });
	ASSERT_NE(MeshShape(*d), nullptr);
	// Index 7 is past the end of 5 sub-meshes and is clamped to 5 - 1 = 4, so the last batch is
	// used and a message is logged.
	EXPECT_EQ(MeshShape(*d)->Mesh(), five->Batches()[4]->m_Mesh.Get());
	EXPECT_EQ(MeshShape(*d)->m_DebugName, CString("meshes/m.ruvo"));
	const std::vector<std::string>	texts = capture->Texts();
	EXPECT_NE(std::find(texts.begin(), texts.end(), "shape descriptor: Invalid submesh index 7, mesh only has 5 submeshes. Clamping to 4"), texts.end());

	// m_Levels gives the number of sub-meshes in each LOD level; m_Members is how many of them the
	// shape should hold.
	struct SCase { const char *m_Name; std::initializer_list<u32> m_Levels; u32 m_Mode, m_Level, m_Weight; u32 m_Members; u32 m_WeightMode; };
	// For levels of 1 and 2 sub-meshes, level 5 is past the end and falls back to the last level,
	// with 2 members, while taking every level gives 1 + 2 = 3. The last case selects a single
	// sub-mesh and gets a plain mesh shape, so its weight mode is not checked.
	const SCase	cases[] =
	{
		{ "LOD past the last", { 1, 2 }, CShape::SubMesh_AllAtLOD, 5, CShape::Weight_None, 2, CShapeDescriptor_MeshCollection::WeightMode_None },
		{ "every sub-mesh, by surface", { 3 }, CShape::SubMesh_All, 0, CShape::Weight_Surface, 3, CShapeDescriptor_MeshCollection::WeightMode_Surface },
		{ "every level, by volume", { 1, 2 }, CShape::SubMesh_All, 0, CShape::Weight_Volume, 3, CShapeDescriptor_MeshCollection::WeightMode_Volume },
		{ "one LOD of one", { 2, 1 }, CShape::SubMesh_AllAtLOD, 1, CShape::Weight_Surface, 1, 0 },
	};
	for (const SCase &c : cases)
	{
		const PResourceMesh	resource = MakeResource(c.m_Levels);
		// The case name serves as the path, and nothing is served under it yet. The first build
		// therefore sees no mesh, and the reload below has to choose between a mesh shape and a
		// collection.
		PResourceDescriptor_Shape	s = Mesh(nullptr, [&](CShape &x) { x.m_SubMeshMode = c.m_Mode; x.m_SubMeshLODLevel = c.m_Level; x.m_SubMeshWeight = c.m_Weight; x.m_MeshResource = CString(c.m_Name); });
		(void)resource;
		m_World->m_Handler.ReloadWith(c.m_Name, resource);
		if (c.m_Members == 1)
		{
			ASSERT_NE(MeshShape(*s), nullptr) << c.m_Name;
			// Batches are numbered through all levels: level 0 takes 0 and 1, so the only sub-mesh
			// of level 1 is batch 2.
			EXPECT_EQ(MeshShape(*s)->Mesh(), m_World->m_Handler.m_Meshes[c.m_Name]->Batches()[2]->m_Mesh.Get()) << c.m_Name;
			continue;
		}
		const CShapeDescriptor_MeshCollection	*collection = Collection(*s);
		ASSERT_NE(collection, nullptr) << c.m_Name;
		EXPECT_EQ(collection->ShapeCount(), c.m_Members) << c.m_Name;
		EXPECT_EQ(collection->WeightMode(), c.m_WeightMode) << c.m_Name;
	}

	// A resource without LOD levels refuses the mesh setting; the old value stays.
	PResourceDescriptor_Shape	s = Mesh(MakeResource({ 2 }), [](CShape &x) { x.m_SubMeshMode = CShape::SubMesh_All; });
	ASSERT_NE(Collection(*s), nullptr);
	m_World->m_Handler.m_Meshes["meshes/none.ruvo"] = Mem::New<CResourceMesh>();
	// The resource has a skeleton but no LOD level, which sets it apart from the empty one kept
	// for a path that does not load.
	m_World->m_Handler.m_Meshes["meshes/none.ruvo"]->SetSkeleton(Mem::New<CSkeleton>());
	EXPECT_FALSE(SetShapeField(*s, "MeshResource", CString("meshes/none.ruvo")));
	// The refused edit is rolled back, so the field still names the mesh that the live shape was
	// built from.
	EXPECT_EQ(s->m_MeshResource, CString("meshes/m.ruvo"));
}

TEST_F(ShapeMeshResource, MeshSettingsUpdateOrRebuild)
{
	PResourceDescriptor_Shape	d = Mesh(MakeResource({ 1 }));
	SRebuiltCounter	counter;
	d->m_OnShapeRebuilt.Add(counter.Callback());
	// Kept as a plain pointer to tell an update in place from a rebuild in the steps below.
	const CShapeDescriptor_Mesh	*shape = MeshShape(*d);
	ASSERT_NE(shape, nullptr);
	// Uniform sampling needs no density tables, so none are made until the mode changes.
	EXPECT_TRUE(d->DensitySamplers().Empty());

	// Uniform to Weighted with one sub-mesh: the same shape gets density tables;
	// its sampling mode stays until the shape is rebuilt.
	EXPECT_TRUE(SetShapeField(*d, "MeshSamplingMode", u32(CShape::Sampling_Weighted)));
	EXPECT_EQ(MeshShape(*d), shape);
	ASSERT_EQ(d->DensitySamplers().Count(), 1u);
	// The shape borrows the table owned by the descriptor. The two pointers have to be kept in
	// step whenever the tables change.
	EXPECT_EQ(shape->SurfaceSamplingStruct(), d->DensitySamplers()[0].m_SurfaceDensity);
	EXPECT_EQ(shape->m_SamplingMode, u32(CShape::Sampling_Uniform));
	EXPECT_EQ(counter.m_Count, 1u);

	// Every sub-mesh of the one-batch resource: still updated in place. Then a
	// 3-batch resource: a collection, built through the rebuild, so the
	// subscribers are called twice.
	m_World->m_Handler.m_Meshes["meshes/three.ruvo"] = MakeResource({ 3 });
	EXPECT_TRUE(SetShapeField(*d, "SubMeshMode", u32(CShape::SubMesh_All)));
	EXPECT_EQ(MeshShape(*d), shape);
	EXPECT_EQ(counter.m_Count, 2u);
	// The count goes from 2 to 4 with this one edit: it cannot be done in place, so the rebuild
	// calls the subscribers as well as the edit itself.
	EXPECT_TRUE(SetShapeField(*d, "MeshResource", CString("meshes/three.ruvo")));
	ASSERT_NE(Collection(*d), nullptr);
	EXPECT_EQ(Collection(*d)->ShapeCount(), 3u);
	ASSERT_EQ(d->DensitySamplers().Count(), 3u);
	// Table i belongs to member i of the collection; a shift in either list would weight one
	// sub-mesh by the colours of another.
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(static_cast<const CShapeDescriptor_Mesh*>(Collection(*d)->Shape(i))->SurfaceSamplingStruct(), d->DensitySamplers()[i].m_SurfaceDensity);
	EXPECT_EQ(counter.m_Count, 4u);
	EXPECT_EQ(Sampler(*d)->m_Shape.Get(), d->Shape());

	// Back to one sub-mesh: a single mesh shape again, the tables shrunk to one.
	EXPECT_TRUE(SetShapeField(*d, "SubMeshMode", u32(CShape::SubMesh_Single)));
	ASSERT_NE(MeshShape(*d), nullptr);
	EXPECT_EQ(d->DensitySamplers().Count(), 1u);
	// This shape was newly built, so it has the Weighted mode that the first one did not take over
	// when it was updated in place.
	EXPECT_EQ(MeshShape(*d)->m_SamplingMode, u32(CShape::Sampling_Weighted));
	EXPECT_EQ(MeshShape(*d)->SurfaceSamplingStruct(), d->DensitySamplers()[0].m_SurfaceDensity);

	// Default streams reach the live shape; a shape type change away keeps the mesh.
	EXPECT_TRUE(SetShapeField(*d, "DefaultColorStream", 2u));
	EXPECT_EQ(MeshShape(*d)->m_DefaultColorStream, 2u);
	CResourceMesh	*held = d->MeshResource();
	EXPECT_TRUE(SetShapeField(*d, "ShapeType", u32(ShapeType_Sphere)));
	// The sphere has no use for the mesh, but the resource stays held and subscribed, with still a
	// single entry in its list.
	EXPECT_EQ(d->MeshResource(), held);
	EXPECT_EQ(held->m_OnReloaded.Count(), 1u);
	d->m_OnShapeRebuilt.Remove(counter.Callback());
}

TEST_F(ShapeMeshResource, WeightedTablesFollowTheColourChannel)
{
	// 8 quads, the first 3 weighted: triangles 6 to 15 weigh nothing.
	PResourceDescriptor_Shape	d = Mesh(MakeResource({ 1 }, 8, 3), [](CShape &s) { s.m_MeshSamplingMode = CShape::Sampling_Weighted; });
	ASSERT_EQ(d->DensitySamplers().Count(), 1u);
	const CProbabilityFunction1D_O1	*surface = d->DensitySamplers()[0].m_SurfaceDensity;
	ASSERT_NE(surface, nullptr);
	// Each quad is two triangles, so 8 quads give 16 entries.
	ASSERT_EQ(surface->Count(), 16u);
	EXPECT_EQ(MeshShape(*d)->SurfaceSamplingStruct(), surface);
	u32	hits[16] = {};
	// Walks a 64 x 16 grid of cell centres over the two random inputs, 1024 samples in all. The
	// result is the same on every run, and neither input reaches 0 or 1.
	for (u32 a = 0; a < 64; ++a)
		for (u32 b = 0; b < 16; ++b)
			++hits[surface->Sample((float(a) + 0.5f) / 64.0f, (float(b) + 0.5f) / 16.0f)];
	// The weighted quads cover triangles 0 to 5. From 6 on, a single hit is an error; 0 to 3 must
	// all be hit; 4 and 5 are left unchecked.
	for (u32 t = 0; t < 16; ++t)
	{
		if (t >= 6)
		{
			EXPECT_EQ(hits[t], 0u) << t;
		}
		else if (t < 4)
		{
			EXPECT_GT(hits[t], 0u) << t;
		}
	}
	// No tetrahedra: the volume table stays empty.
	ASSERT_NE(d->DensitySamplers()[0].m_VolumeDensity, nullptr);
	EXPECT_EQ(d->DensitySamplers()[0].m_VolumeDensity->Count(), 0u);

	// Another channel refills the same table in place.
	EXPECT_TRUE(SetShapeField(*d, "DensityChannel", 3u));
	// The table keeps its address, so the pointer already held by the live shape stays good after
	// the refill.
	EXPECT_EQ(d->DensitySamplers()[0].m_SurfaceDensity, surface);
	// A missing colour stream: unweighted, every triangle reachable.
	EXPECT_TRUE(SetShapeField(*d, "DensityColorStream", 5u));
	EXPECT_EQ(d->DensitySamplers()[0].m_SurfaceDensity, surface);
	// Cleared, because hits left from the weighted pass would hide a triangle that cannot be
	// reached now.
	std::fill(std::begin(hits), std::end(hits), 0u);
	// With equal weights, 64 even steps leave about 4 for each of the 16 triangles, so one fixed
	// value is enough for the second input.
	for (u32 a = 0; a < 64; ++a)
		++hits[surface->Sample((float(a) + 0.5f) / 64.0f, 0.5f)];
	for (u32 t = 0; t < 16; ++t)
		EXPECT_GT(hits[t], 0u) << t;
}

TEST_F(ShapeMeshResource, ReloadsAndSubscriptions)
{
	// A baseline, since other objects may also listen to the global frame; the test compares
	// differences only.
	const u32	frameListeners = CCoordinateFrame::GlobalFrameListenerCount();
	PResourceDescriptor_Shape	d = Mesh(MakeResource({ 1 }), [](CShape &s) { s.m_MeshSamplingMode = CShape::Sampling_Weighted; });
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), frameListeners + 1);
	// Used after the descriptor has let go of the resource: the handler's table keeps it alive
	// under its path.
	CResourceMesh	*resource = d->MeshResource();
	ASSERT_NE(resource, nullptr);
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	SRebuiltCounter	counter;
	d->m_OnShapeRebuilt.Add(counter.Callback());

	// The descriptor removes and re-adds its entry while being called: once, and subscribed once.
	m_World->m_Handler.ReloadWith("meshes/m.ruvo", MakeResource({ 2 }));
	EXPECT_EQ(counter.m_Count, 1u);
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	// The reload fills the held resource in place, so its address stays while its batches are new.
	// The shape must therefore take its mesh from it again.
	EXPECT_EQ(d->MeshResource(), resource);
	EXPECT_EQ(MeshShape(*d)->Mesh(), resource->Batches()[0]->m_Mesh.Get());
	EXPECT_EQ(Sampler(*d)->m_Shape.Get(), d->Shape());
	// The tables are refilled for the new mesh, and the shape has to refer to the current one.
	EXPECT_EQ(MeshShape(*d)->SurfaceSamplingStruct(), d->DensitySamplers()[0].m_SurfaceDensity);
	d->m_OnShapeRebuilt.Remove(counter.Callback());

	// Unlinked: the reloads no longer reach it.
	const CShapeDescriptor	*shape = d->Shape();
	d->VirtualUnlink();
	EXPECT_EQ(d->MeshResource(), nullptr);
	EXPECT_EQ(resource->m_OnReloaded.Count(), 0u);
	m_World->m_Handler.ReloadWith("meshes/m.ruvo", MakeResource({ 3 }));
	// The unlinked descriptor keeps the shape it had, and the reload with three sub-meshes passes
	// it by.
	EXPECT_EQ(d->Shape(), shape);

	// Relinked by a build, then destroyed while a sampler still holds its shape:
	// the subscriptions go and the shape keeps no pointer to the freed tables.
	EXPECT_TRUE(d->Build());
	// Build loads the resource again and subscribes once more, with exactly one entry.
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	// This reference keeps the runtime descriptor, and through it the shape, alive after the
	// resource is destroyed.
	const PParticleSamplerDescriptor	sampler = d->m_SamplerDescriptor;
	// Only the address is kept, for the comparison at the end; the table is never read through it
	// once the descriptor is gone.
	const CProbabilityFunction1D_O1	*table = d->DensitySamplers()[0].m_SurfaceDensity;
	d = nullptr;
	// Dropping the local pointer is not enough, since the file also holds the descriptor. It is
	// destroyed with the unload.
	m_World->m_File->Unload();
	m_World->m_File = nullptr;
	EXPECT_EQ(resource->m_OnReloaded.Count(), 0u);
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), frameListeners);
	const CShapeDescriptor_Mesh	*orphan = static_cast<const CShapeDescriptor_Mesh*>(static_cast<const CParticleSamplerDescriptor_Shape_Default*>(sampler.Get())->m_Shape.Get());
	ASSERT_NE(orphan, nullptr);
	// On its way out, the descriptor detaches its tables from the shape; otherwise a sampler would
	// read freed memory.
	EXPECT_NE(orphan->SurfaceSamplingStruct(), table);
}

TEST_F(ShapeMeshResource, RebuildNoticeComesBeforeTheNewShapeAndCollectionsStopAt256)
{
	// 300 sub-meshes: the collection keeps its first 256.
	PResourceDescriptor_Shape	d = Mesh(MakeResource({ 300 }, 1, 1), [](CShape &s) { s.m_SubMeshMode = CShape::SubMesh_All; });
	ASSERT_NE(Collection(*d), nullptr);
	// The limit is 256, so the last 44 of the 300 sub-meshes are left out and the build still
	// succeeds.
	EXPECT_EQ(Collection(*d)->ShapeCount(), CShapeDescriptor_MeshCollection::kMaxShapes);

	struct SSeen
	{
		std::vector<const CShapeDescriptor*>	m_Shapes;
		// Records which shape the descriptor shows at the moment of the call, which is the point
		// of this test.
		void	OnRebuilt(CShape *desc) { m_Shapes.push_back(desc->Shape()); }
	}	seen;
	// Kept in a variable, so that Remove gets exactly the callback that was added.
	const auto	callback = CShape::CShapeRebuiltChain::Make<SSeen, &SSeen::OnRebuilt>(&seen);
	d->m_OnShapeRebuilt.Add(callback);
	const CShapeDescriptor	*before = d->Shape();
	EXPECT_TRUE(SetShapeField(*d, "ShapeType", u32(ShapeType_Sphere)));
	ASSERT_EQ(seen.m_Shapes.size(), 1u);
	// Subscribers are called while the old shape is still in place and can let go of what they
	// took from it. Code that needs the new shape must fetch it after the edit.
	EXPECT_EQ(seen.m_Shapes[0], before);
	EXPECT_NE(d->Shape(), before);
	// The chain would otherwise keep a pointer to the local recorder after the test has returned.
	d->m_OnShapeRebuilt.Remove(callback);
}
