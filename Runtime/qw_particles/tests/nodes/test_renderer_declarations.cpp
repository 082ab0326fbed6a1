// Renderer declarations and renderer data: every look-up with its miss,
// properties filled from feature exports (frame conversions included), the
// usability of decals and triangles, and atlases handed back on destruction.
#include "nodes_test_util.h"
#include "ps_renderer_data.h"
#include "ps_nodegraph_frontend_context.h"

#include "ge_coordinate_frame.h"
#include "kr_resources.h"

#include <cmath>
#include <cstring>

using namespace QwNodesTest;

namespace
{
	CStringId	Id(const char *name) { return CStringId(name); }

	// Builds a property from optional parts: a null name gives the empty id, a null value or path
	// leaves what the constructor set. A value that is given must point to 16 readable bytes,
	// which is why the callers pass a 16-byte array or four words even for a bool or a single int.
	SRendererProperty	Property(const char *name, u32 type, const void *value16, const char *path = nullptr)
	{
		SRendererProperty	p;
		p.m_Name = name != nullptr ? Id(name) : CStringId();
		p.m_Type = type;
		if (value16 != nullptr)
			p.SetValueRaw(value16);
		if (path != nullptr)
			p.m_Path = CString(path);
		return p;
	}

	// Inputs {0 -> 5}, {3 -> 7}, {0 -> 9}, {100 -> 11}; additional inputs
	// "qw_a" (slot 100) and "qw_b" (no slot); properties: one named 0, then
	// bool, int, float and path ones, and a second "P.Int" listed later.
	struct SDeclarationFixture
	{
		SDeclarationFixture()
		{
			// Slot 0 is listed twice, with streams 5 and 9. The look-up test expects 5, so the
			// order of this list matters: the first entry for a slot wins.
			for (const SRendererInput &in : { SRendererInput{ 0, 5 }, SRendererInput{ 3, 7 }, SRendererInput{ 0, 9 }, SRendererInput{ 100, 11 } })
				d.m_Inputs.PushBack(in);
			// An additional input is tied to its stream by position: index i reads slot 100 + i.
			// "qw_a" at index 0 reads slot 100 and so stream 11, while "qw_b" at index 1 reads
			// slot 101, which has no entry. Swapping these two pushes would swap the expected
			// results.
			d.m_AdditionalInputs.PushBack(SRendererAdditionalInput{ Id("qw_a"), 31 });
			d.m_AdditionalInputs.PushBack(SRendererAdditionalInput{ Id("qw_b"), 34 });
			const u8	one[16] = { 1 };
			const s32	ints[4] = { -3, 4, 5, 6 };
			const s32	later[4] = { 40, 41, 42, 43 };
			const float	floats[4] = { 1.5f, 2.5f, 3.5f, 4.5f };
			const float	quat[4] = { 0.0f, 0.6f, 0.0f, 0.8f };
			// Listed first and without a name, so that a look-up with the empty id has an entry it
			// could wrongly match.
			d.m_Properties.PushBack(Property(nullptr, PropertyType_Int, ints));
			d.m_Properties.PushBack(Property("P.Bool", PropertyType_Bool, one));
			d.m_Properties.PushBack(Property("P.Int", PropertyType_Int4, ints));
			d.m_Properties.PushBack(Property("P.Float", PropertyType_Float4, floats));
			d.m_Properties.PushBack(Property("P.Quat", PropertyType_Orientation, quat));
			d.m_Properties.PushBack(Property("P.Path", PropertyType_ImagePath, nullptr, "textures/qw_a.png"));
			// Its values differ from those of the first "P.Int", so a look-up that took the last
			// match would give 40 instead of -3.
			d.m_Properties.PushBack(Property("P.Int", PropertyType_Int4, later));
		}
		SRendererDeclaration	d;
	};
}

TEST(RendererDeclaration, StreamLookups)
{
	// Declared before the fixture because the fixture's constructor already makes string ids.
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	SDeclarationFixture	f;
	// Slot 42 belongs to nothing in the fixture. Slot 101 is where "qw_b" would be read, and it
	// misses as well.
	const struct { u32 m_Slot; u32 m_Stream; } streams[] = { { 0, 5 }, { 3, 7 }, { 100, 11 }, { 42, kInvalidIndex }, { 101, kInvalidIndex } };
	for (const auto &c : streams)
		EXPECT_EQ(f.d.GetStreamId(c.m_Slot), c.m_Stream) << c.m_Slot;
	const struct { CStringId m_Name; u32 m_Stream; } additional[] = {
		{ Id("qw_a"), 11 }, { Id("qw_b"), kInvalidIndex }, { CStringId(), kInvalidIndex }, { Id("qw_unknown"), kInvalidIndex },
	};
	for (const auto &c : additional)
		EXPECT_EQ(f.d.GetAdditionalInputStreamId(c.m_Name), c.m_Stream) << c.m_Name.ToStringData();
	// Compares addresses: the look-up returns a pointer into the declaration's own array. "qw_b"
	// is found here although its stream look-up misses, so a found name does not imply a stream.
	EXPECT_EQ(f.d.FindAdditionalInput(Id("qw_b")), &f.d.m_AdditionalInputs[1]);
	EXPECT_EQ(f.d.FindAdditionalInput(CStringId()), nullptr);
	EXPECT_EQ(f.d.FindAdditionalInput(Id("qw_unknown")), nullptr);

	// An entry filled later than a higher one starts unnamed and untyped.
	SRendererAdditionalInput	blank;
	EXPECT_TRUE(blank.m_Name.Empty());
	EXPECT_EQ(blank.m_Type, 37u);
	blank.Set(Id("qw_c"), 25);
	EXPECT_EQ(blank.m_Name, Id("qw_c"));
	EXPECT_EQ(blank.m_Type, 25u);
}

TEST(RendererDeclaration, PropertyLookups)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	SDeclarationFixture	f;
	const SRendererDeclaration	&d = f.d;
	const SRendererDeclaration	empty;
	EXPECT_EQ(d.FindProperty(CStringId()), nullptr);		// a property named 0 exists, and is never found
	EXPECT_EQ(empty.FindProperty(Id("P.Int")), nullptr);
	// Index 2, because the unnamed property and "P.Bool" are pushed before it.
	EXPECT_EQ(d.FindProperty(Id("P.Int")), &d.m_Properties[2]);		// the first of two

	// The defaults are named variables, not temporaries, since the pointer look-ups return the
	// address of the default itself and the miss checks below compare addresses. The number 7
	// appears nowhere in the fixture, so a default returned on a hit would be noticed.
	const CInt2		i2(7, 7);
	const CInt3		i3(7, 7, 7);
	const CInt4		i4(7);
	const CFloat2	f2(7.0f);
	const CFloat3	f3(7.0f);
	const CFloat4	f4(7.0f);
	const CQuaternion	q;
	const CString	path("qw_default");
	const CStringId	missing = Id("P.Missing");

	EXPECT_TRUE(d.GetPropertyValueB(Id("P.Bool")));
	// The stored true has to win over a default of false; the two checks after it use a missing
	// name, first with the implied default (false) and then with an explicit one.
	EXPECT_TRUE(d.GetPropertyValueB(Id("P.Bool"), false));
	EXPECT_FALSE(d.GetPropertyValueB(missing));
	EXPECT_TRUE(d.GetPropertyValueB(missing, true));
	EXPECT_EQ(d.GetPropertyValueI(Id("P.Int"), 9), -3);
	EXPECT_EQ(d.GetPropertyValueI(missing, 9), 9);
	// The narrower look-ups read the leading words of the same four-int property: -3, 4 for two,
	// -3, 4, 5 for three.
	EXPECT_EQ(*d.GetPropertyValueI2(Id("P.Int"), &i2), CInt2(-3, 4));
	EXPECT_EQ(*d.GetPropertyValueI3(Id("P.Int"), &i3), CInt3(-3, 4, 5));
	EXPECT_EQ(*d.GetPropertyValueI4(Id("P.Int"), &i4), CInt4(-3, 4, 5, 6));
	EXPECT_EQ(d.GetPropertyValueF(Id("P.Float"), 9.0f), 1.5f);
	EXPECT_EQ(d.GetPropertyValueF(missing, 9.0f), 9.0f);
	EXPECT_EQ(*d.GetPropertyValueF2(Id("P.Float"), &f2), CFloat2(1.5f, 2.5f));
	EXPECT_EQ(*d.GetPropertyValueF3(Id("P.Float"), &f3), CFloat3(1.5f, 2.5f, 3.5f));
	EXPECT_EQ(*d.GetPropertyValueF4(Id("P.Float"), &f4), CFloat4(1.5f, 2.5f, 3.5f, 4.5f));
	// The four floats are stored in x, y, z, w order, so 0.6 comes back as y and 0.8 as w. They
	// form a unit quaternion: 0.36 + 0.64 = 1.
	const CQuaternion	*quat = d.GetPropertyValueQ(Id("P.Quat"), &q);
	EXPECT_EQ(quat->y(), 0.6f);
	EXPECT_EQ(quat->w(), 0.8f);
	EXPECT_EQ(*d.GetPropertyValuePath(Id("P.Path"), &path), CString("textures/qw_a.png"));
	// Every pointer look-up answers the caller's default on a miss.
	EXPECT_EQ(d.GetPropertyValueI2(missing, &i2), &i2);
	EXPECT_EQ(d.GetPropertyValueI3(missing, &i3), &i3);
	EXPECT_EQ(d.GetPropertyValueI4(missing, &i4), &i4);
	EXPECT_EQ(d.GetPropertyValueF2(missing, &f2), &f2);
	EXPECT_EQ(d.GetPropertyValueF3(missing, &f3), &f3);
	EXPECT_EQ(d.GetPropertyValueF4(missing, &f4), &f4);
	EXPECT_EQ(d.GetPropertyValueQ(missing, &q), &q);
	EXPECT_EQ(d.GetPropertyValuePath(missing, &path), &path);
	// A null default is handed back as null, and the empty name counts as a miss even though an
	// unnamed property exists.
	EXPECT_EQ(d.GetPropertyValuePath(CStringId(), nullptr), nullptr);

	// The type is not looked at: an int property read as a float gives its bits.
	const float	asFloat = d.GetPropertyValueF(Id("P.Int"), 0.0f);
	s32	bits;
	// Compared as bits and not as floats: the pattern of the integer -3 is a NaN when read as a
	// float, and a NaN compares unequal even to itself.
	std::memcpy(&bits, &asFloat, sizeof(bits));
	EXPECT_EQ(bits, -3);
}

TEST(RendererProperty, ResetAndRawValue)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const u32	words[4] = { 1, 2, 3, 4 };
	// Every field gets a value other than its reset value before Reset, the semantic on the next
	// line included, so a field that Reset skipped would show up below.
	SRendererProperty	p = Property("P.X", PropertyType_Int4, words, "qw_path");
	p.m_Semantic = 5;
	EXPECT_EQ(std::memcmp(p.m_Value, words, 16), 0);
	p.Reset();
	const u32	zero[4] = {};
	EXPECT_TRUE(p.m_Name.Empty());
	EXPECT_EQ(std::memcmp(p.m_Value, zero, 16), 0);
	EXPECT_TRUE(p.m_Path.Empty());
	// The same type number that SetupFromExport leaves behind for an export type with no property
	// type.
	EXPECT_EQ(p.m_Type, 16u);
	EXPECT_EQ(p.m_Semantic, 0u);
}

// A compile-time value: resources by path, the rest by scalar class.
TEST(RendererProperty, SetValueFromACompileTimeValue)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Each word differs from the 5s the property starts with, so a word that was written can be
	// told from one that was kept.
	const u32	kWords[4] = { 7, 0x3FC00000u, 9, 10 };
	// Int2 and Float expect all four words, 9 and 10 included: a numeric value is copied whole,
	// whatever its number of components. Bool3 turns 7 into 1 and keeps the other words.
	// Orientation changes neither value nor path, and the resource types change the path alone.
	const struct { T::EDataType m_Type; u32 m_Expected[4]; bool m_Path; } cases[] = {
		{ T::DataType_Bool3,		{ 1, 5, 5, 5 }, false },	// the first byte only
		{ T::DataType_Int2,			{ 7, 0x3FC00000u, 9, 10 }, false },
		{ T::DataType_Float,		{ 7, 0x3FC00000u, 9, 10 }, false },
		{ T::DataType_Orientation,	{ 5, 5, 5, 5 }, false },
		{ T::DataType_DataImage,	{ 5, 5, 5, 5 }, true },
		{ T::DataType_DataAudio,	{ 5, 5, 5, 5 }, true },
	};
	for (const auto &c : cases)
	{
		Nodegraph::SExportValue	value;
		value.m_Type = c.m_Type;
		std::memcpy(value.m_Value, kWords, sizeof(kWords));
		// Set for the non-resource types too, so the empty path expected for them shows that
		// SetValue ignores the resource there.
		value.m_Resource = CString("qw_resource");
		const u32	before[4] = { 5, 5, 5, 5 };
		SRendererProperty	p = Property("P", PropertyType_Int, before);
		// The branch is chosen by the type of the incoming value, not by that of the property,
		// which is PropertyType_Int in each case.
		p.SetValue(value);
		EXPECT_EQ(std::memcmp(p.m_Value, c.m_Expected, 16), 0) << c.m_Type;
		EXPECT_EQ(p.m_Path, c.m_Path ? CString("qw_resource") : CString()) << c.m_Type;
	}
}

namespace
{
	// Makes node template exports for the SetupFromExport tests and puts back the global
	// coordinate frame those tests change.
	class RendererPropertyExport : public NodesTest
	{
	protected:
		void	TearDown() override
		{
			// The global frame is shared by the whole process. Google Test calls TearDown even
			// after a fatal assertion in the test body, so a changed frame does not reach later
			// tests.
			CCoordinateFrame::SetGlobalFrame(m_Frame);
			NodesTest::TearDown();
		}
		// Fills the bool, int, float and resource defaults together, whatever the type. The values
		// differ between the groups, so a test can see which one SetupFromExport picked.
		TRefPtr<CParticleNodeTemplateExport>	Export(const char *name, T::EDataType type, s32 semantic)
		{
			TRefPtr<CParticleNodeTemplateExport>	e = m_File->New<CParticleNodeTemplateExport>();
			e->m_ExportedName = CString(name);
			e->m_ExportedType = type;
			e->m_Semantic = CParticleNodeTemplateExport::EDataSemantic(semantic);
			e->m_DefaultB = CBool4(true, false, true, false);
			e->m_DefaultI = CInt4(1, 2, 3, 4);
			e->m_DefaultF = CFloat4(1.5f, 2.5f, 3.5f, 4.5f);
			e->m_DefaultValueData = CString("qw_resource");
			return e;
		}

		// Read while the fixture object is constructed, which happens anew for each test and
		// before its body sets another frame.
		const ECoordinateFrame	m_Frame = CCoordinateFrame::GlobalFrame();
	};
}

// Values authored in frame 0 (right, up, back) land in the global frame
// (here right, forward, up): coordinates with their signs, scales permuted.
TEST_F(RendererPropertyExport, EveryType)
{
	// Has to differ from the frame the values are authored in; otherwise the conversion would
	// change nothing and the coordinate and scale rows would match the unconverted ones.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	const s32	kNone = CParticleNodeTemplateExport::Semantic_None;
	const s32	kCoord = CParticleNodeTemplateExport::Semantic_3DCoordinate;
	const s32	kScale = CParticleNodeTemplateExport::Semantic_3DScale;
	const s32	kColor = CParticleNodeTemplateExport::Semantic_Color;
	struct SCase
	{
		T::EDataType	m_Type;
		s32				m_Semantic;
		u32				m_PropertyType;
		u32				m_Words[4];		// expected value, as words
		bool			m_Path;
	};
	// Gives the bits of a float, so that int, bool and float rows can share one table of words and
	// one memcmp.
	auto	F = [](float v) { u32 w; std::memcpy(&w, &v, 4); return w; };
	// The point (1, 2, 3) means right 1, up 2, back 3. In right, forward, up order it becomes (1,
	// -3, 2), since forward is the opposite of back. A scale has no direction, so it becomes (1,
	// 3, 2). A color keeps its order. Components the type lacks are zero, unlike in SetValue,
	// which copies all four words.
	const SCase	cases[] = {
		{ T::DataType_Bool,		kNone,	1,	{ 1, 0, 0, 0 }, false },
		{ T::DataType_Int,		kNone,	3,	{ 1, 0, 0, 0 }, false },
		{ T::DataType_Int2,		kNone,	4,	{ 1, 2, 0, 0 }, false },
		{ T::DataType_Int3,		kNone,	5,	{ 1, 2, 3, 0 }, false },
		{ T::DataType_Int3,		kColor,	5,	{ 1, 2, 3, 0 }, false },
		{ T::DataType_Int3,		kCoord,	5,	{ 1, u32(-3), 2, 0 }, false },
		{ T::DataType_Int3,		kScale,	5,	{ 1, 3, 2, 0 }, false },
		{ T::DataType_Int4,		kNone,	6,	{ 1, 2, 3, 4 }, false },
		{ T::DataType_Float,	kNone,	7,	{ F(1.5f), 0, 0, 0 }, false },
		{ T::DataType_Float2,	kNone,	8,	{ F(1.5f), F(2.5f), 0, 0 }, false },
		{ T::DataType_Float3,	kNone,	9,	{ F(1.5f), F(2.5f), F(3.5f), 0 }, false },
		{ T::DataType_Float3,	kCoord,	9,	{ F(1.5f), F(-3.5f), F(2.5f), 0 }, false },
		{ T::DataType_Float3,	kScale,	9,	{ F(1.5f), F(3.5f), F(2.5f), 0 }, false },
		{ T::DataType_Float4,	kColor,	10,	{ F(1.5f), F(2.5f), F(3.5f), F(4.5f) }, false },
		{ T::DataType_DataImage,		kNone, 12, {}, true },
		{ T::DataType_DataImageAtlas,	kNone, 13, {}, true },
		{ T::DataType_DataGeometry,		kNone, 14, {}, true },
		{ T::DataType_DataAudio,		kNone, 15, {}, true },
		{ T::DataType_DataCurve,		kColor, 16, {}, false },	// no property type: reset, named
		{ T::DataType_Bool2,			kNone, 16, {}, false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.m_Type << " semantic " << c.m_Semantic);
		// Starts with an old name and an old path. The rows without a resource expect an empty
		// path, so SetupFromExport must clear what was there and not only overwrite it.
		SRendererProperty	p = Property("P.Old", PropertyType_Int, nullptr, "qw_old");
		p.SetupFromExport(*Export("P.New", c.m_Type, c.m_Semantic));
		EXPECT_EQ(p.m_Name, Id("P.New"));
		// Holds for the DataCurve row as well: the semantic is copied even when the type has no
		// property type.
		EXPECT_EQ(p.m_Semantic, u32(c.m_Semantic));
		EXPECT_EQ(p.m_Type, c.m_PropertyType);
		EXPECT_EQ(std::memcmp(p.m_Value, c.m_Words, 16), 0) << p.m_Value[0] << " " << p.m_Value[1] << " " << p.m_Value[2] << " " << p.m_Value[3];
		EXPECT_EQ(p.m_Path, c.m_Path ? CString("qw_resource") : CString());
	}
}

// An orientation takes Euler angles (radians) and carries semantic 1.
TEST_F(RendererPropertyExport, Orientation)
{
	// The sine and cosine of 45 degrees. A turn of 90 degrees about y gives the quaternion (0, sin
	// 45, 0, cos 45), as in the second case.
	const float	kHalf = 0.70710677f;
	const struct { ECoordinateFrame m_Frame; float m_Angles[3]; float m_Expected[4]; } cases[] = {
		{ Right_Handed_Y_Up, { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 1.0f } },
		{ Right_Handed_Y_Up, { 0.0f, 1.5707964f, 0.0f }, { 0.0f, kHalf, 0.0f, kHalf } },
		{ Right_Handed_Z_Up, { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 1.0f } },
	};
	for (const auto &c : cases)
	{
		CCoordinateFrame::SetGlobalFrame(c.m_Frame);
		TRefPtr<CParticleNodeTemplateExport>	e = Export("P.Turn", T::DataType_Orientation, CParticleNodeTemplateExport::Semantic_Angle);
		// The fourth component is no angle. The 9 must leave no trace in the resulting quaternion.
		e->m_DefaultF = CFloat4(c.m_Angles[0], c.m_Angles[1], c.m_Angles[2], 9.0f);
		SRendererProperty	p;
		p.SetupFromExport(*e);
		EXPECT_EQ(p.m_Type, 11u);
		EXPECT_EQ(p.m_Semantic, 1u);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(p.ValueF()[i], c.m_Expected[i], 1e-6f) << i;
	}
}

//----------------------------------------------------------------------------

TEST(RendererData, DecalAndTriangleUsability)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// A decal needs a valid stream in slot 0, a triangle in slots 0, 11 and 12, one for each
	// corner position. An entry whose stream is kInvalidIndex counts as absent, and the order of
	// the entries does not matter, as the last case shows.
	const struct { u32 m_Class; std::vector<SRendererInput> m_Inputs; bool m_Usable; } cases[] = {
		{ Renderer_Decal, {}, false },
		{ Renderer_Decal, { { 0, kInvalidIndex } }, false },
		{ Renderer_Decal, { { 1, 2 } }, false },
		{ Renderer_Decal, { { 0, 4 } }, true },
		{ Renderer_Triangle, { { 0, 1 }, { 11, 2 } }, false },
		{ Renderer_Triangle, { { 0, 1 }, { 11, 2 }, { 12, kInvalidIndex } }, false },
		{ Renderer_Triangle, { { 12, 3 }, { 0, 1 }, { 11, 2 } }, true },
	};
	for (const auto &c : cases)
	{
		SRendererDeclaration	d;
		for (const SRendererInput &in : c.m_Inputs)
			d.m_Inputs.PushBack(in);
		PRendererDataBase	data = CRendererDataBase::Create(c.m_Class, d);
		ASSERT_NE(data, nullptr);
		// The static_casts are valid only because Create was given the same class number that
		// selects the branch.
		const bool	usable = c.m_Class == Renderer_Decal ? static_cast<CRendererDataDecal*>(data.Get())->IsUsable() : static_cast<CRendererDataTriangle*>(data.Get())->IsUsable();
		EXPECT_EQ(usable, c.m_Usable) << c.m_Class << " with " << c.m_Inputs.size() << " inputs";
	}
}

namespace
{
	// Stands in for the atlas loader and records what is handed back. It takes no references: the
	// stored pointers serve for comparison only. Load returns null because the test creates its
	// atlases directly.
	class CCountingAtlasHandler : public IResourceHandler
	{
	public:
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &, bool, const SResourceLoadControl &, CMessageStream &) override { return nullptr; }
		void	Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource) override
		{
			m_Unloads.push_back(resource);
			m_Manager = manager;
			m_TypeId = typeId;
		}
		std::vector<CRefCountedObject*>	m_Unloads;
		CResourceManager				*m_Manager = nullptr;
		u32								m_TypeId = 0;
	};
}

// Billboards, decals and triangles hand their atlas back to the manager that
// loaded it; without a manager the reference is only dropped.
TEST(RendererData, AtlasReleasedOnDestruction)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CResourceManager		manager(nullptr);
	CCountingAtlasHandler	handler;
	// The handler is registered under the type id of CRectangleList, so an atlas given back to the
	// manager is routed to it.
	const u32	typeId = TResourceRouter<CRectangleList>::ResourceTypeID();
	ASSERT_TRUE(manager.Mapper().RegisterHandler(typeId, &handler));
	SRendererDeclaration	d;
	for (u32 c : { Renderer_Billboard, Renderer_Decal, Renderer_Triangle })
	{
		for (bool withManager : { false, true })
		{
			SCOPED_TRACE(testing::Message() << RendererClassName(c) << (withManager ? " with manager" : " without manager"));
			// The handler outlives each pass, so its list is emptied for the count below to cover
			// this pass alone.
			handler.m_Unloads.clear();
			PRectangleList	atlas = CRectangleList::CreateFromSubdivisions(CUint2(2, 2));
			ASSERT_NE(atlas, nullptr);
			{
				// Lives in its own block so that it is destroyed at the closing brace, while the
				// atlas and the handler are still there to be checked.
				PRendererDataBase	data = CRendererDataBase::Create(c, d);
				ASSERT_NE(data, nullptr);
				// Casts down to the concrete class first and then up to its CRendererAtlasHolder
				// base. The outer casts give the three branches of the conditional one common
				// type.
				CRendererAtlasHolder	*holder = c == Renderer_Billboard ? static_cast<CRendererAtlasHolder*>(static_cast<CRendererDataBillboard*>(data.Get())) :
													c == Renderer_Decal ? static_cast<CRendererAtlasHolder*>(static_cast<CRendererDataDecal*>(data.Get())) :
																		  static_cast<CRendererAtlasHolder*>(static_cast<CRendererDataTriangle*>(data.Get()));
				holder->m_AtlasDefinition = atlas;
				holder->m_AtlasResourceManager = withManager ? &manager : nullptr;
				// A second rectangle list, held elsewhere in the data. One unload is still
				// expected, so only the atlas goes back through the manager.
				data->m_Shared = Mem::New<CRectangleList>();
				// One reference is the local variable's, the other the holder's.
				EXPECT_EQ(atlas->RefCount(), 2u);
			}
			// The handler releases nothing, so the drop from 2 to 1 comes from the data's own
			// destruction, with or without a manager.
			EXPECT_EQ(atlas->RefCount(), 1u);
			ASSERT_EQ(handler.m_Unloads.size(), withManager ? 1u : 0u);
			if (withManager)
			{
				EXPECT_EQ(handler.m_Unloads[0], atlas.Get());
				EXPECT_EQ(handler.m_Manager, &manager);
				EXPECT_EQ(handler.m_TypeId, typeId);
			}
		}
	}
	// The handler was declared after the manager and is therefore destroyed first, so it is taken
	// out before the manager could be left with a dead pointer.
	manager.Mapper().UnregisterHandler(typeId, &handler);
}
