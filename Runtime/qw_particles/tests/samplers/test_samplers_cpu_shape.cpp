// The shape CPU sampler: both factories, the inline mesh and its reloads, the
// listener of each sampler, and the property operations of the default
// shape descriptor.
#include "cpu_shape_test.h"

#include "kr_log.h"
#include <cstring>
#include "ps_particles.h"

#include <mutex>

using namespace QwShapeCPUTest;

namespace
{
	// The particles library's lines ("level:text").
	class CParticlesLines : public ILogListener
	{
	public:
		// Keeps only lines of the particles library's own log class, so messages from elsewhere
		// cannot upset the exact comparisons below. The lock covers `m_Lines` against a `Take`
		// from another thread.
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		// Empties the store as it hands it over, so a second call returns only what was logged
		// since the first.
		std::vector<std::string>	Take() { std::lock_guard<std::mutex> lock(m_Lock); std::vector<std::string> l; l.swap(m_Lines); return l; }

	private:
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	// Listening while it lives.
	struct SLogScope
	{
		SLogScope() : m_Lines(Mem::New<CParticlesLines>()) { CLog::AddListener(m_Lines.Get()); }
		// Runs before `m_Lines` releases its reference, so the log does not keep a destroyed
		// listener.
		~SLogScope() { CLog::RemoveListener(m_Lines.Get()); }
		std::vector<std::string>	Take() { return m_Lines->Take(); }
		TRefPtr<CParticlesLines>	m_Lines;
	};
}

// Follows an inline sampler from its load to its release: the defaults it starts with, the shape
// made from the mesh, the single reload listener, and the undoing of both load and listener when
// it dies.
TEST_F(ShapeCPU, InlineFactoryLoadsTheFirstBatchAndListens)
{
	const PResourceMesh	resource = MakeResource({ 2 });
	m_World->m_Handler.m_Meshes["meshes/a.ruvo"] = resource;
	TRefPtr<CParticleSamplerCPU_Shape>	s = Inline("meshes/a.ruvo");
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(s->KindName(), "Shape");
	// An inline sampler has no resource behind it; the three settings checked next are therefore
	// its own defaults.
	EXPECT_EQ(s->ResourceDescriptor(), nullptr);
	EXPECT_EQ(s->m_SampleDimensionality, 2);
	EXPECT_TRUE(s->m_TransformRotate);
	EXPECT_TRUE(s->m_TransformTranslate);
	EXPECT_EQ(std::string(s->m_MeshPath.Str()), "meshes/a.ruvo");
	EXPECT_EQ(s->m_Resource.Get(), resource.Get());
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	ASSERT_NE(s->SamplerDescriptor(), nullptr);
	EXPECT_EQ(s->SamplerDescriptor()->SamplerKindID(), CShapeDefault::ClassSamplerKindID());
	const CShapeDescriptor_Mesh	*mesh = MeshOf(*s);
	ASSERT_NE(mesh, nullptr);
	// The same pointer, not an equal mesh: the shape refers to the mesh of the resource's first
	// batch in sub-mesh 0.
	EXPECT_EQ(mesh->Mesh(), resource->BatchesOfSubMesh(0)[0]->m_Mesh.Get());
	EXPECT_TRUE(mesh->m_Scale == CFloat3(1.0f));
	// The sampler object alone.
	EXPECT_EQ(s->MemoryFootprint().m_Counters[0], u64(sizeof(CParticleSamplerCPU_Shape)));
	s = nullptr;
	// Dropping the last reference must remove the listener and give the mesh back to the handler,
	// hence as many unloads as loads.
	EXPECT_EQ(resource->m_OnReloaded.Count(), 0u);
	EXPECT_EQ(m_World->m_Handler.m_Loads, m_World->m_Handler.m_Unloads);
}

// Without a path or without a manager the sampler still gets a mesh shape, only one with no mesh
// in it, so callers find a descriptor either way.
TEST_F(ShapeCPU, InlineSamplerWithoutPathOrManagerHasAnEmptyMeshShape)
{
	// The mesh exists under the path of the second case, so there the missing manager is the only
	// reason for the empty shape.
	m_World->m_Handler.m_Meshes["meshes/a.ruvo"] = MakeResource({ 1 });
	struct SCase { const char *m_Path; bool m_Manager; };
	for (const SCase &c : { SCase{ "", true }, SCase{ "meshes/a.ruvo", false } })
	{
		TRefPtr<CParticleSamplerCPU_Shape>	s = Inline(c.m_Path, c.m_Manager);
		ASSERT_NE(s, nullptr) << c.m_Path;
		EXPECT_EQ(s->m_Resource.Get(), nullptr) << c.m_Path;
		const CShapeDescriptor_Mesh	*mesh = MeshOf(*s);
		ASSERT_NE(mesh, nullptr) << c.m_Path;
		EXPECT_EQ(mesh->Mesh(), nullptr) << c.m_Path;
	}
	// Neither case may even try to load.
	EXPECT_EQ(m_World->m_Handler.m_Loads, 0u);
}

TEST_F(ShapeCPU, SubMeshZeroWithoutBatchesIsReportedAndEmpty)
{
	// A batch in sub-mesh 1 only: sub-mesh 0 exists and holds nothing.
	const PResourceMesh	resource = Mem::New<CResourceMesh>();
	ASSERT_NE(resource->AddMeshBatch(CString("m"), MakeStrip(2, 2), 1), kInvalidIndex);
	ASSERT_TRUE(resource->BatchesOfSubMesh(0).Empty());
	m_World->m_Handler.m_Meshes["meshes/b.ruvo"] = resource;
	SLogScope	log;
	TRefPtr<CParticleSamplerCPU_Shape>	s = Inline("meshes/b.ruvo");
	ASSERT_NE(s, nullptr);
	ASSERT_NE(MeshOf(*s), nullptr);
	EXPECT_EQ(MeshOf(*s)->Mesh(), nullptr);
	// Clears the path and rebuilds by hand to get the message a second time, now with the
	// placeholder in place of a name.
	s->m_MeshPath = CString();
	s->_RebuildShape();
	const std::vector<std::string>	lines = log.Take();
	// One line from the creation and one from the rebuild; the number in front is the log level
	// added by the listener.
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "3:shape descriptor: Invalid submesh index 0, mesh only has 0 submeshes: \"meshes/b.ruvo\"");
	EXPECT_EQ(lines[1], "3:shape descriptor: Invalid submesh index 0, mesh only has 0 submeshes: \"<unknown_asset>\"");
	// An empty resource (a failed load) is no error.
	s = Inline("meshes/missing.ruvo");
	ASSERT_NE(s, nullptr);
	EXPECT_NE(s->m_Resource.Get(), nullptr);
	EXPECT_TRUE(log.Take().empty());
}

// Two samplers share one resource, and each must follow its reloads through a listener of its own.
// Triangle counts tell the meshes apart: a strip made with 4, 6 or 2 has 8, 12 or 4 triangles.
TEST_F(ShapeCPU, ReloadReplacesTheShapeAndEachSamplerRemovesOnlyItsListener)
{
	const PResourceMesh	resource = MakeResource({ 1 }, 4);
	m_World->m_Handler.m_Meshes["meshes/a.ruvo"] = resource;
	TRefPtr<CParticleSamplerCPU_Shape>	a = Inline("meshes/a.ruvo");
	TRefPtr<CParticleSamplerCPU_Shape>	b = Inline("meshes/a.ruvo");
	ASSERT_TRUE(a != nullptr && b != nullptr);
	EXPECT_EQ(resource->m_OnReloaded.Count(), 2u);
	// Kept only to compare addresses; the reload replaces the shape, so it must not be
	// dereferenced afterwards.
	const CShapeDescriptor	*before = a->Shape();
	EXPECT_EQ(MeshOf(*a)->TriangleCount(), 8u);

	m_World->m_Handler.ReloadWith("meshes/a.ruvo", MakeResource({ 1 }, 6));
	ASSERT_NE(MeshOf(*a), nullptr);
	EXPECT_NE(a->Shape(), before);
	// The resource object stays the same across the reload while its batches change, so the mesh
	// has to be fetched from it again.
	EXPECT_EQ(MeshOf(*a)->Mesh(), resource->Batches()[0]->m_Mesh.Get());
	EXPECT_EQ(MeshOf(*a)->TriangleCount(), 12u);
	EXPECT_EQ(MeshOf(*b)->TriangleCount(), 12u);

	// Destroying one sampler leaves the other's entry, which still rebuilds.
	const CResourceMesh::CListenerChain::SCallback	bEntry =
		CResourceMesh::CListenerChain::Make<CParticleSamplerCPU_Shape, &CParticleSamplerCPU_Shape::_OnResourceReloaded>(b.Get());
	// The entry above is built from the method and from `b`, so finding it proves that the one
	// listener left is that of `b`, which a count alone could not.
	a = nullptr;
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	EXPECT_TRUE(resource->m_OnReloaded.Contains(bEntry));
	m_World->m_Handler.ReloadWith("meshes/a.ruvo", MakeResource({ 1 }, 2));
	EXPECT_EQ(MeshOf(*b)->TriangleCount(), 4u);

	// A call for another resource is a misuse, reported; the shape is rebuilt anyway.
	const PResourceMesh	other = MakeResource({ 1 });
	const CShapeDescriptor	*current = b->Shape();
	// Collects failed assertions instead of letting them stop the test; exactly this one
	// expression is expected.
	CAssertCatcher	asserts;
	b->_OnResourceReloaded(other.Get());
	EXPECT_EQ(asserts.Caught(), std::vector<std::string>{ "m_Resource == resource" });
	EXPECT_NE(b->Shape(), current);
}

// A sampler made from a resource takes its settings by copy but uses the resource's descriptor
// directly, so the two react differently to later edits.
TEST_F(ShapeCPU, ResourceFactoryCopiesTheThreeSettings)
{
	const PResourceDescriptor_Shape	resource = m_File->New<CResourceDescriptor_Shape>();
	ASSERT_NE(resource, nullptr);
	// Two of the three values differ from the inline defaults of 2, true and true, so a copy that
	// did not happen would show.
	resource->m_SampleDimensionality = 3;
	resource->m_TransformRotate = false;
	resource->m_TransformTranslate = true;
	ASSERT_TRUE(resource->Build());
	TRefPtr<CParticleSamplerCPU_Shape>	s = CParticleSamplerCPU_Shape::CreateFromResource(nullptr, resource.Get(), 4, 2);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->m_SampleDimensionality, 3);
	EXPECT_FALSE(s->m_TransformRotate);
	EXPECT_TRUE(s->m_TransformTranslate);
	// The sampler's own descriptor stays null; the accessor hands out the one that belongs to the
	// resource.
	EXPECT_EQ(s->m_SamplerDescriptor, nullptr);
	EXPECT_EQ(s->SamplerDescriptor(), resource->m_SamplerDescriptor.Get());
	EXPECT_EQ(s->SamplerIndex(), 4u);
	EXPECT_EQ(s->m_Resource.Get(), nullptr);

	// Copied once: later edits reach the sampler only when asked.
	resource->m_SampleDimensionality = 1;
	resource->m_TransformTranslate = false;
	EXPECT_EQ(s->m_SampleDimensionality, 3);
	EXPECT_TRUE(s->_CopyResourceSettings());
	EXPECT_EQ(s->m_SampleDimensionality, 1);
	EXPECT_FALSE(s->m_TransformTranslate);

	// A declaration naming the resource makes the same kind of sampler.
	SParticleDeclaration::SSampler	entry(CStringId("s"), resource.Get());
	PParticleSamplerCPU				made;
	// Here the factory is reached through a declaration entry. The new sampler reads 1, the edited
	// value, because it copies the settings at its creation.
	CParticleSamplerCPU_Shape::Create(made, nullptr, 0, entry, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->ResourceDescriptor(), resource.Get());
	EXPECT_EQ(static_cast<CParticleSamplerCPU_Shape*>(made.Get())->m_SampleDimensionality, 1);
}

// A table of property calls against shape types. A property the shape does not have must return
// false and leave the output alone; one it has must fill all three elements with the same value.
TEST_F(ShapeCPU, PropertiesByShapeType)
{
	const PMeshNew	strip = MakeStrip(4, 4);
	const TRefPtr<CShapeDescriptor>	box = Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f, 2.0f, 3.0f));
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(2.0f, 0.5f);
	const TRefPtr<CShapeDescriptor>	ellipsoid = Mem::New<CShapeDescriptor_Ellipsoid>(1.25f, 0.75f);
	const TRefPtr<CShapeDescriptor>	cylinder = Mem::New<CShapeDescriptor_Cylinder>(1.0f, 3.0f, 0.25f);
	const TRefPtr<CShapeDescriptor>	capsule = Mem::New<CShapeDescriptor_Capsule>(0.5f, 2.0f, 0.125f);
	const TRefPtr<CShapeDescriptor>	cone = Mem::New<CShapeDescriptor_Cone>(1.5f, 2.0f);
	const TRefPtr<CShapeDescriptor>	mesh = MeshShape(strip).Get();
	const TRefPtr<CShapeDescriptor>	collection = Collection({ strip, MakeStrip(2, 2) }).Get();
	const TRefPtr<CShapeDescriptor>	empty = Collection({}).Get();

	// The properties write three different element types, so each needs its own member pointer
	// type.
	typedef bool	(CShapeDefault::*FFloat)(const TStridedMemoryView<float>&) const;
	typedef bool	(CShapeDefault::*FInt)(const TStridedMemoryView<s32>&) const;
	typedef bool	(CShapeDefault::*FFloat3)(const TStridedMemoryView<CFloat3>&) const;
	// One of the three member pointers is set per case, and it decides the element type of the
	// output. Expected values are kept as CFloat3 whatever the type: floats and integers use only
	// x.
	struct SCase { const char *m_Name; CShapeDescriptor *m_Shape; FFloat m_F; FInt m_I; FFloat3 m_F3; bool m_Ok; CFloat3 m_Value; };
	// The strip of 4 has 10 vertices and 8 triangles, the strip of 2 has 6 and 4, which gives the
	// collection 16 and 12. A mesh without tetrahedra answers 0 and succeeds, while a sphere
	// refuses. The box of 1 x 2 x 3 is centred, so its bounds are half its size on either side.
	const SCase	cases[] =
	{
		{ "radius sphere",		sphere.Get(),		&CShapeDefault::GetRadius, nullptr, nullptr, true, CFloat3(2.0f) },
		{ "radius cone",		cone.Get(),			&CShapeDefault::GetRadius, nullptr, nullptr, true, CFloat3(1.5f) },
		{ "radius capsule",		capsule.Get(),		&CShapeDefault::GetRadius, nullptr, nullptr, true, CFloat3(0.5f) },
		{ "radius box",			box.Get(),			&CShapeDefault::GetRadius, nullptr, nullptr, false, CFloat3(0.0f) },
		{ "radius mesh",		mesh.Get(),			&CShapeDefault::GetRadius, nullptr, nullptr, false, CFloat3(0.0f) },
		{ "inner ellipsoid",	ellipsoid.Get(),	&CShapeDefault::GetInnerRadius, nullptr, nullptr, true, CFloat3(0.75f) },
		{ "inner cylinder",		cylinder.Get(),		&CShapeDefault::GetInnerRadius, nullptr, nullptr, true, CFloat3(0.25f) },
		{ "inner cone",			cone.Get(),			&CShapeDefault::GetInnerRadius, nullptr, nullptr, false, CFloat3(0.0f) },
		{ "height cylinder",	cylinder.Get(),		&CShapeDefault::GetHeight, nullptr, nullptr, true, CFloat3(3.0f) },
		{ "height cone",		cone.Get(),			&CShapeDefault::GetHeight, nullptr, nullptr, true, CFloat3(2.0f) },
		{ "height sphere",		sphere.Get(),		&CShapeDefault::GetHeight, nullptr, nullptr, false, CFloat3(0.0f) },
		{ "volume box",			box.Get(),			&CShapeDefault::GetVolume, nullptr, nullptr, true, CFloat3(box->Volume()) },
		{ "surface sphere",		sphere.Get(),		&CShapeDefault::GetSurface, nullptr, nullptr, true, CFloat3(sphere->Surface()) },
		{ "surface none",		nullptr,			&CShapeDefault::GetSurface, nullptr, nullptr, false, CFloat3(0.0f) },
		{ "vertices mesh",		mesh.Get(),			nullptr, &CShapeDefault::GetVertexCount, nullptr, true, CFloat3(10.0f) },
		{ "vertices collection", collection.Get(),	nullptr, &CShapeDefault::GetVertexCount, nullptr, true, CFloat3(16.0f) },
		{ "vertices cone",		cone.Get(),			nullptr, &CShapeDefault::GetVertexCount, nullptr, false, CFloat3(0.0f) },
		{ "triangles mesh",		mesh.Get(),			nullptr, &CShapeDefault::GetTriangleCount, nullptr, true, CFloat3(8.0f) },
		{ "triangles collection", collection.Get(),	nullptr, &CShapeDefault::GetTriangleCount, nullptr, true, CFloat3(12.0f) },
		{ "tetras mesh",		mesh.Get(),			nullptr, &CShapeDefault::GetTetraCount, nullptr, true, CFloat3(0.0f) },
		{ "tetras sphere",		sphere.Get(),		nullptr, &CShapeDefault::GetTetraCount, nullptr, false, CFloat3(0.0f) },
		{ "type cone",			cone.Get(),			nullptr, &CShapeDefault::GetShapeType, nullptr, true, CFloat3(5.0f) },
		{ "type collection",	collection.Get(),	nullptr, &CShapeDefault::GetShapeType, nullptr, true, CFloat3(7.0f) },
		{ "type none",			nullptr,			nullptr, &CShapeDefault::GetShapeType, nullptr, false, CFloat3(0.0f) },
		{ "box dimensions",		box.Get(),			nullptr, nullptr, &CShapeDefault::GetBoxDimensions, true, CFloat3(1.0f, 2.0f, 3.0f) },
		{ "box dims sphere",	sphere.Get(),		nullptr, nullptr, &CShapeDefault::GetBoxDimensions, false, CFloat3(0.0f) },
		{ "mesh scale",			mesh.Get(),			nullptr, nullptr, &CShapeDefault::GetMeshScale, true, CFloat3(1.0f) },
		{ "empty collection scale", empty.Get(),	nullptr, nullptr, &CShapeDefault::GetMeshScale, true, CFloat3(1.0f) },
		{ "mesh scale box",		box.Get(),			nullptr, nullptr, &CShapeDefault::GetMeshScale, false, CFloat3(0.0f) },
		{ "bounds min box",		box.Get(),			nullptr, nullptr, &CShapeDefault::GetBoundsMin, true, CFloat3(-0.5f, -1.0f, -1.5f) },
		{ "bounds max box",		box.Get(),			nullptr, nullptr, &CShapeDefault::GetBoundsMax, true, CFloat3(0.5f, 1.0f, 1.5f) },
	};
	// The bounds are the shape's own: the descriptor transform plays no part.
	CFloat4x4	moved = CFloat4x4::Identity();
	// Moves the descriptor far away: if the transform reached the bounds, the box minimum would be
	// (9.5, 19, 28.5) instead of (-0.5, -1, -1.5).
	moved[3] = CFloat4(10.0f, 20.0f, 30.0f, 1.0f);
	const float	sentinel = -7.0f;
	for (const SCase &c : cases)
	{
		const TRefPtr<CShapeDefault>	d = Desc(c.m_Shape, &moved);
		float	out[9];
		// The output is reset for every case, so a refused call that wrote anything is noticed, as
		// is a successful one that left an element out.
		std::fill(out, out + 9, sentinel);
		bool	ok = false;
		u32		width = 1;
		// One buffer serves the three types: three packed floats or integers use its first three
		// places, three CFloat3 use all nine.
		if (c.m_F != nullptr)
			ok = (d.Get()->*c.m_F)(TStridedMemoryView<float>(out, 3, 4));
		else if (c.m_I != nullptr)
			ok = (d.Get()->*c.m_I)(TStridedMemoryView<s32>(reinterpret_cast<s32*>(out), 3, 4));
		else
		{
			ok = (d.Get()->*c.m_F3)(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), 3, 12));
			width = 3;
		}
		EXPECT_EQ(ok, c.m_Ok) << c.m_Name;
		// `width` is the number of floats per element, so component k of element i sits at i *
		// width + k: the y of the last CFloat3 is at 2 * 3 + 1 = 7.
		for (u32 i = 0; i < 3; ++i)
			for (u32 k = 0; k < width; ++k)
			{
				const float	v = out[i * width + k];
				s32			asInt;
				// Integer results were written into the float buffer, so their bits are copied
				// out; converting the float would give another number.
				memcpy(&asInt, &v, 4);
				if (!c.m_Ok)
				{
					EXPECT_EQ(v, sentinel) << c.m_Name;
				}
				else if (c.m_I != nullptr)
				{
					EXPECT_EQ(asInt, s32(c.m_Value.x())) << c.m_Name;
				}
				else
				{
					EXPECT_FLOAT_EQ(v, c.m_Value[k]) << c.m_Name << " " << i << " " << k;
				}
			}
	}
}

// The shape is a valid sphere, so a refusal can only come from the view: wrong stride, no data or
// no elements.
TEST_F(ShapeCPU, PropertyViewsMustBePackedAndNonEmpty)
{
	const TRefPtr<CShapeDefault>	d = Desc(Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f));
	float	out[8] = { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f };
	struct SCase { const char *m_Name; TStridedMemoryView<float> m_View; };
	// The widest view, four elements 8 bytes apart, still fits the 32 bytes of `out`, so a call
	// that wrote despite the rule would be caught by the check for 5 below.
	const SCase	cases[] =
	{
		{ "stride 8", TStridedMemoryView<float>(out, 4, 8) },
		{ "stride 0", TStridedMemoryView<float>(out, 4, 0) },
		{ "no data", TStridedMemoryView<float>(nullptr, 4, 4) },
		{ "count 0", TStridedMemoryView<float>(out, 0, 4) },
	};
	for (const SCase &c : cases)
	{
		EXPECT_FALSE(d->GetRadius(c.m_View)) << c.m_Name;
		EXPECT_FALSE(d->GetSurface(c.m_View)) << c.m_Name;
	}
	CFloat3	v3[2] = { CFloat3(5.0f), CFloat3(5.0f) };
	// A stride of 16 is refused even for a single element, where the stride would never be used.
	EXPECT_FALSE(d->GetPosition(TStridedMemoryView<CFloat3>(v3, 1, 16)));
	EXPECT_FALSE(d->GetAxis(TStridedMemoryView<CFloat3>(v3, 2, 0), CShapeDesc::Axis_Up));
	for (float f : out)
		EXPECT_EQ(f, 5.0f);
	EXPECT_TRUE(v3[0] == CFloat3(5.0f));
	// The unsigned axes write at any stride.
	EXPECT_TRUE(d->GetAxisSide(TStridedMemoryView<CFloat3>(v3, 2, 0)));
	EXPECT_TRUE(v3[0] == CFloat3(1.0f, 0.0f, 0.0f));
	EXPECT_TRUE(v3[1] == CFloat3(5.0f));
	// Without data this call must report success, unlike the packed properties above.
	EXPECT_TRUE(d->GetAxisDepth(TStridedMemoryView<CFloat3>(nullptr, 4, 12)));
}

TEST_F(ShapeCPU, PositionAndAxesFollowTheTransformAndTheGlobalFrame)
{
	// Nine different numbers in the axis rows, so a mixed-up row, component or sign cannot pass.
	// It is no rotation: the expected axes are the rows as they stand, not normalised.
	CFloat4x4	m;
	m[0] = CFloat4(1.0f, 2.0f, 3.0f, 0.0f);
	m[1] = CFloat4(4.0f, 5.0f, 6.0f, 0.0f);
	m[2] = CFloat4(7.0f, 8.0f, 9.0f, 0.0f);
	m[3] = CFloat4(10.0f, 11.0f, 12.0f, 1.0f);
	const CFloat3	r0(1.0f, 2.0f, 3.0f), r1(4.0f, 5.0f, 6.0f), r2(7.0f, 8.0f, 9.0f);
	const CFloat3	n0(-1.0f, -2.0f, -3.0f), n1(-4.0f, -5.0f, -6.0f), n2(-7.0f, -8.0f, -9.0f);
	// No shape is needed for placement.
	const TRefPtr<CShapeDefault>	d = Desc(nullptr, &m);
	struct SCase { ECoordinateFrame m_Frame; CFloat3 m_Axes[6]; CFloat3 m_Side, m_Up, m_Depth; };
	// The frame decides which row, and with which sign, answers a direction. Forward is minus row
	// 2 in the right-handed Y-up frame, plus row 2 in the left-handed one, and row 1 when Z is up.
	// Side, vertical and depth choose a row in the same way but do not negate it.
	const SCase	cases[] =
	{
		// Left, Right, Down, Up, Backward, Forward.
		{ Right_Handed_Y_Up, { n0, r0, n1, r1, r2, n2 }, r0, r1, r2 },
		{ Left_Handed_Y_Up, { n0, r0, n1, r1, n2, r2 }, r0, r1, r2 },
		{ Right_Handed_Z_Up, { n0, r0, n2, r2, n1, r1 }, r0, r2, r1 },
	};
	for (const SCase &c : cases)
	{
		// The frame is read at every call.
		CCoordinateFrame::SetGlobalFrame(c.m_Frame);
		CFloat3	out[2];
		const TStridedMemoryView<CFloat3>	view(out, 2, 12);
		// The direction numbers 0 to 5 follow the order of the `m_Axes` entries.
		for (s32 dir = 0; dir < 6; ++dir)
		{
			ASSERT_TRUE(d->GetAxis(view, dir));
			EXPECT_TRUE(out[0] == c.m_Axes[dir] && out[1] == c.m_Axes[dir]) << c.m_Frame << " direction " << dir;
		}
		ASSERT_TRUE(d->GetAxisSide(view));
		EXPECT_TRUE(out[1] == c.m_Side) << c.m_Frame;
		ASSERT_TRUE(d->GetAxisVertical(view));
		EXPECT_TRUE(out[1] == c.m_Up) << c.m_Frame;
		ASSERT_TRUE(d->GetAxisDepth(view));
		EXPECT_TRUE(out[1] == c.m_Depth) << c.m_Frame;
		// The position is the translation row, whatever the frame.
		ASSERT_TRUE(d->GetPosition(view));
		EXPECT_TRUE(out[1] == CFloat3(10.0f, 11.0f, 12.0f));
	}
	// The frame is global, so it is set back for what runs next; the check below also relies on Y
	// being up, which makes the identity's up axis (0, 1, 0).
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	// Without a transform: the identity.
	const TRefPtr<CShapeDefault>	identity = Desc(nullptr);
	CFloat3	out;
	ASSERT_TRUE(identity->GetPosition(TStridedMemoryView<CFloat3>(&out, 1, 12)));
	EXPECT_TRUE(out == CFloat3(0.0f));
	ASSERT_TRUE(identity->GetAxis(TStridedMemoryView<CFloat3>(&out, 1, 12), CShapeDesc::Axis_Up));
	EXPECT_TRUE(out == CFloat3(0.0f, 1.0f, 0.0f));
	// A descriptor with neither shape nor transform counts as valid, and its footprint is the size
	// of the object alone.
	EXPECT_TRUE(identity->IsValid());
	EXPECT_EQ(identity->MemoryFootprint(), u32(sizeof(CShapeDefault)));
}
