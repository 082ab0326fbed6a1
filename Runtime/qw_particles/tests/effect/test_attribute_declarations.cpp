// Attribute declarations: bounds and clamping per type, bool normalisation,
// orientations and coordinates between frame 0 and the global frame, the
// value views and what files keep of them, field states, the sampler-type
// map, the name id and the abstract class's IsSampler.
#include "ps_test_scope.h"
#include "ps_effect_attributes.h"

#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	typedef CParticleAttributeDeclaration	CDecl;

	// Restores frame 0 as the global frame, whatever a test left.
	struct SFrameScope
	{
		explicit SFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
		~SFrameScope() { CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up); }
	};

	// Records the assertions raised while it lives and answers `answer`.
	class CAssertAnswer
	{
	public:
		// The handler is a plain function pointer, so the answer and the messages have to be
		// static. Use one object at a time: construction clears the messages and sets the answer
		// for every assertion that follows. The messages outlive the object, but the previous
		// handler is put back with it.
		explicit CAssertAnswer(int answer) { s_Answer = answer; s_Messages.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&_Record); }
		~CAssertAnswer() { Assert::SetHandler(m_Previous); }
		static inline std::vector<std::string>	s_Messages;

	private:
		static int	_Record(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			// Stored as "expression | message", with nothing after the bar when the assertion has
			// no message.
			s_Messages.push_back(std::string(failed) + " | " + (message != nullptr ? message : ""));
			return s_Answer;
		}
		static inline int	s_Answer = 0;
		Assert::FHandler	m_Previous;
	};

	// Each test gets its own scratch file. TearDown unloads it while m_Scope still keeps the
	// libraries running, so declarations must not be used after that point.
	class AttributeDeclarations : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); m_File.reset(new CScratchFile()); }
		void	TearDown() override { m_File.reset(); }

		PParticleAttributeDeclaration	NewDecl(s32 type, s32 semantic = CDecl::DataSemantic_None)
		{
			PParticleAttributeDeclaration	d = m_File->New<CDecl>();
			// A function that returns a value cannot use ASSERT_, so a failure comes back as null
			// and the callers check for it before going on.
			EXPECT_NE(d, nullptr);
			if (d == nullptr)
				return d;
			Set(d.Get(), "ExportedType", type);
			Set(d.Get(), "Semantic", semantic);
			return d;
		}

		// Through the field interface, as the baker and the editor set fields.
		template<typename T>
		static void		Set(CBaseObject *o, const char *field, const T &value)
		{
			const u32	index = o->FindFieldIndex(CStringView(field));
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(o->SetField(index, &value)) << field;
		}

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
	};

	void	ExpectFloats(const SAttributeValue &v, float x, float y, float z, float w, const char *what)
	{
		// The comparison is exact, not approximate. Equal infinities match, and so do 0 and -0,
		// but a NaN lane would always fail; use a bitwise comparison for those.
		const float	e[4] = { x, y, z, w };
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(v.m_Float[i], e[i]) << what << " lane " << i;
	}

	void	ExpectInts(const SAttributeValue &v, s32 x, s32 y, s32 z, s32 w, const char *what)
	{
		const s32	e[4] = { x, y, z, w };
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(v.m_Int[i], e[i]) << what << " lane " << i;
	}

	TEST_F(AttributeDeclarations, ANewDeclarationIsAnUnboundedFloat)
	{
		PParticleAttributeDeclaration	d = m_File->New<CDecl>();
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->m_ExportedType, BaseType_Float);
		EXPECT_FALSE(d->IsSampler());
		ExpectFloats(d->GetDefaultValue(), 0, 0, 0, 0, "default");
		// Without HasMin and HasMax the getters answer infinities in all four lanes, including
		// those a one-component float does not use, and ClampValue then changes nothing.
		ExpectFloats(d->GetMinValue(), -INFINITY, -INFINITY, -INFINITY, -INFINITY, "min");
		ExpectFloats(d->GetMaxValue(), INFINITY, INFINITY, INFINITY, INFINITY, "max");
		SAttributeValue	v = SAttributeValue::Floats(-5.0f, 0.5f, 1e30f, -1e30f);
		d->ClampValue(v);
		ExpectFloats(v, -5.0f, 0.5f, 1e30f, -1e30f, "unclamped");
		// The construction bounds are [0, 1].
		Set(d.Get(), "HasMin", true);
		Set(d.Get(), "HasMax", true);
		// The earlier clamp left `v` as it was, so the same four numbers are tried again: -5 rises
		// to 0, 0.5 stays, 1e30 drops to 1 and -1e30 rises to 0.
		d->ClampValue(v);
		ExpectFloats(v, 0.0f, 0.5f, 1.0f, 0.0f, "clamped");
	}

	TEST_F(AttributeDeclarations, IntegerBounds)
	{
		struct SCase
		{
			const char	*m_Name;
			bool		m_HasMin, m_HasMax;
			// Since -1 means "leave the field alone", a case cannot store -1 itself as a bound.
			s32			m_Min, m_Max;		// stored, -1 keeps the construction value
			s32			m_Lo, m_Hi;			// effective, lane 0
			s32			m_In, m_Out;		// ClampValue, lane 0
		};
		// The second case relies on the construction maximum of 100: only HasMax is set, so 170
		// becomes 100 while the lower side stays at INT_MIN. In the reversed cases the stored pair
		// 5 and 2 is put in order first, so 7 is cut to 5 and -3 is raised to 2.
		const SCase	kCases[] =
		{
			{ "nothing set",		false, false, -1, -1, INT_MIN, INT_MAX, -7, -7 },
			{ "HasMax only",		false, true,  -1, -1, INT_MIN, 100, 170, 100 },
			{ "HasMin only",		true,  false, 5,  -1, 5, INT_MAX, 2, 5 },
			{ "reversed bounds",	true,  true,  5,  2,  2, 5, 7, 5 },
			{ "reversed, below",	true,  true,  5,  2,  2, 5, -3, 2 },
		};
		for (const SCase &c : kCases)
		{
			PParticleAttributeDeclaration	d = NewDecl(BaseType_Int);
			ASSERT_NE(d, nullptr);
			Set(d.Get(), "HasMin", c.m_HasMin);
			Set(d.Get(), "HasMax", c.m_HasMax);
			if (c.m_Min != -1)
				Set(d.Get(), "MinValueI4", CInt4(c.m_Min));
			if (c.m_Max != -1)
				Set(d.Get(), "MaxValueI4", CInt4(c.m_Max));
			// The getters report the bounds already ordered, and ClampValue has to agree with
			// them.
			EXPECT_EQ(d->GetMinValue().m_Int[0], c.m_Lo) << c.m_Name;
			EXPECT_EQ(d->GetMaxValue().m_Int[0], c.m_Hi) << c.m_Name;
			SAttributeValue	v = SAttributeValue::Ints(c.m_In);
			d->ClampValue(v);
			EXPECT_EQ(v.m_Int[0], c.m_Out) << c.m_Name;
		}
	}

	TEST_F(AttributeDeclarations, ColoursAreAlwaysClamped)
	{
		// float3: negative components to 0, large ones kept; float4: alpha at most 1.
		PParticleAttributeDeclaration	c3 = NewDecl(BaseType_Float3, CDecl::DataSemantic_Color);
		PParticleAttributeDeclaration	c4 = NewDecl(BaseType_Float4, CDecl::DataSemantic_Color);
		ASSERT_TRUE(c3 != nullptr && c4 != nullptr);
		// Neither HasMin nor HasMax is set here, so these limits come from the colour semantic
		// alone.
		ExpectFloats(c3->GetMinValue(), 0, 0, 0, 0, "colour min");
		ExpectFloats(c4->GetMaxValue(), FLT_MAX, FLT_MAX, FLT_MAX, 1.0f, "colour max");
		SAttributeValue	v = SAttributeValue::Floats(-1.0f, 1e20f, 0.25f, 3.0f);
		c3->ClampValue(v);
		// Lane 3 is limited for a float3 too: 3 becomes 1 although the type has no fourth
		// component.
		ExpectFloats(v, 0.0f, 1e20f, 0.25f, 1.0f, "float3 colour");
		// ClampValue works in place, so the input has to be set again before the second
		// declaration sees it.
		v = SAttributeValue::Floats(-1.0f, 1e20f, 0.25f, 3.0f);
		c4->ClampValue(v);
		ExpectFloats(v, 0.0f, 1e20f, 0.25f, 1.0f, "float4 colour");
		// A float2 "colour" follows the plain float rules.
		PParticleAttributeDeclaration	c2 = NewDecl(BaseType_Float2, CDecl::DataSemantic_Color);
		v = SAttributeValue::Floats(-1.0f, 3.0f);
		c2->ClampValue(v);
		// With no bounds set, -1 and 3 both survive; a colour of three or four components would
		// have raised the -1 to 0.
		ExpectFloats(v, -1.0f, 3.0f, 0.0f, 0.0f, "float2 colour");
		// The default goes through the same clamp.
		Set(c4.Get(), "DefaultValueF4C", CFloat4(-2.0f, 0.5f, 9.0f, 4.0f));
		// The stored default is raw and the getter clamps it: -2 becomes 0, 9 is kept because
		// colour components may exceed 1, and an alpha of 4 becomes 1.
		ExpectFloats(c4->GetDefaultValue(), 0.0f, 0.5f, 9.0f, 1.0f, "colour default");
	}

	TEST_F(AttributeDeclarations, BoolsAreBytesRepeatedOverTheLanes)
	{
		PParticleAttributeDeclaration	d = NewDecl(BaseType_Bool3);
		ASSERT_NE(d, nullptr);
		Set(d.Get(), "DefaultValueB3", CBool3(true, false, true));
		const SAttributeValue	def = d->GetDefaultValue();
		// Byte i belongs to component i % 4, and the pattern repeats in each of the four lanes.
		// Components 0 and 2 are true and read 0xFF; component 1 is false, and the fourth byte,
		// which a bool3 lacks, reads 0.
		for (u32 i = 0; i < 16; ++i)
			EXPECT_EQ(def.m_Bytes[i], (i % 4 == 0 || i % 4 == 2) ? 0xFF : 0x00) << i;
		SAttributeValue	v;
		v.m_Bytes[0] = 7;
		v.m_Bytes[3] = 1;
		v.m_Bytes[9] = 5;		// beyond the four component bytes: overwritten
		d->ClampValue(v);
		// Any nonzero byte becomes 0xFF, so 7 and 1 both do, which gives bytes FF 00 00 FF. Byte 3
		// is normalised although the type has three components, and the first lane is then copied
		// over the others, which wipes out the 5 in byte 9.
		EXPECT_EQ(v.m_Word[0], 0xFF0000FFu);
		for (u32 lane = 1; lane < 4; ++lane)
			EXPECT_EQ(v.m_Word[lane], v.m_Word[0]) << lane;
		EXPECT_EQ(d->GetMinValue().m_Word[0], 0u);
		// The maximum holds 1 in each byte, not the 0xFF that a normalised true holds, so the two
		// must not be compared byte for byte.
		EXPECT_EQ(d->GetMaxValue().m_Word[0], 0x01010101u);
		// SetDefaultValue stores through the bool3 view.
		d->SetDefaultValue(v);
		// The clamped `v` holds FF 00 00 in its first three bytes, hence true, false, false; its
		// fourth byte has no place in a bool3.
		EXPECT_TRUE(d->m_DefaultB[0] && !d->m_DefaultB[1] && !d->m_DefaultB[2]);
	}

	TEST_F(AttributeDeclarations, Orientations)
	{
		PParticleAttributeDeclaration	d = NewDecl(BaseType_Quaternion);
		ASSERT_NE(d, nullptr);
		// ClampValue leaves every byte alone, NaN included.
		SAttributeValue	v = SAttributeValue::Floats(NAN, 5.0f, -5.0f, 1e30f);
		// Gives the NaN a bit pattern of its own. A NaN never equals itself as a float, so the
		// check below can only hold if the values are compared by their bits.
		v.m_Word[0] = 0x7FC01234u;
		const SAttributeValue	before = v;
		d->ClampValue(v);
		EXPECT_TRUE(v == before);
		// The declaration was made with no semantic: a quaternion reports the coordinate semantic
		// because of its type.
		EXPECT_EQ(d->GetDataSemantic(), CDecl::DataSemantic_3DCoordinate);
		// All-zero angles in frame 0: the identity.
		ExpectFloats(d->GetDefaultValue(), 0, 0, 0, 1, "identity");

		// A default set in another global frame reads back as the same rotation.
		const CFloat3	angles(0.3f, -0.7f, 1.1f);
		for (ECoordinateFrame frame : { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up })
		{
			// Lives for one pass, so the global frame is back at frame 0 before the next pass
			// picks its own.
			SFrameScope		scope(frame);
			const CQuaternion	q = CCoordinateFrame::QuaternionFromEulerAngles(angles, frame);
			d->SetDefaultValue(SAttributeValue::Floats(q.x(), q.y(), q.z(), q.w()));
			const SAttributeValue	back = d->GetDefaultValue();
			// A quaternion and its negation are the same rotation, and the trip through stored
			// angles may return either. When the w lanes differ in sign, the result is flipped
			// before the lanes are compared.
			const float	sign = back.m_Float[3] * q.w() < 0.0f ? -1.0f : 1.0f;
			// The trip goes through angles and trigonometry, so the lanes are compared with a
			// tolerance and not exactly.
			for (u32 i = 0; i < 4; ++i)
				EXPECT_NEAR(back.m_Float[i] * sign, q[i], 1e-5f) << frame << " lane " << i;
		}
	}

	TEST_F(AttributeDeclarations, CoordinatesAndScalesConvertIntoTheGlobalFrame)
	{
		SFrameScope	scope(Right_Handed_Z_Up);
		const ECoordinateFrame	g = Right_Handed_Z_Up;
		const CFloat3	stored(1.0f, 2.0f, 3.0f);
		struct SCase { const char *m_Name; s32 m_Type; s32 m_Semantic; bool m_IgnoreSigns; const char *m_View; };
		// Each type and semantic pair has a view of its own, and the default must be set through
		// the matching one. Scales ignore signs because an axis that changes direction must not
		// make a size negative.
		const SCase	kCases[] =
		{
			{ "float3 coordinate",	BaseType_Float3, CDecl::DataSemantic_3DCoordinate, false, "DefaultValueF3D" },
			{ "float3 scale",		BaseType_Float3, CDecl::DataSemantic_3DScale, true, "DefaultValueF3S" },
			{ "int3 coordinate",	BaseType_Int3, CDecl::DataSemantic_3DCoordinate, false, "DefaultValueI3D" },
			{ "int3 scale",			BaseType_Int3, CDecl::DataSemantic_3DScale, true, "DefaultValueI3S" },
		};
		for (const SCase &c : kCases)
		{
			PParticleAttributeDeclaration	d = NewDecl(c.m_Type, c.m_Semantic);
			ASSERT_NE(d, nullptr);
			const bool	isFloat = c.m_Type == BaseType_Float3;
			if (isFloat)
				Set(d.Get(), c.m_View, stored);
			else
				Set(d.Get(), c.m_View, CInt3(1, 2, 3));
			const SAttributeValue	def = d->GetDefaultValue();
			// From frame 0 to this frame, y and z trade places and the new y is negated: the
			// coordinate (1, 2, 3) reads as (1, -3, 2), while the scale, without signs, reads as
			// (1, 3, 2).
			const CFloat3	expected = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, g, stored, c.m_IgnoreSigns);
			for (u32 i = 0; i < 3; ++i)
				EXPECT_EQ(isFloat ? def.m_Float[i] : float(def.m_Int[i]), expected[i]) << c.m_Name << " lane " << i;
			EXPECT_EQ(d->GetDataSemantic(), c.m_Semantic) << c.m_Name;
			// Stored back unchanged.
			d->SetDefaultValue(def);
			// SetDefaultValue converts the other way, so (1, -3, 2) must be stored as (1, 2, 3)
			// again. A missing or doubled conversion in either direction shows up here.
			for (u32 i = 0; i < 3; ++i)
				EXPECT_EQ(isFloat ? d->m_DefaultF[i] : float(d->m_DefaultI[i]), stored[i]) << c.m_Name << " stored lane " << i;
		}

		// A scale on a float2 is no 3D semantic: no conversion.
		PParticleAttributeDeclaration	flat = NewDecl(BaseType_Float2, CDecl::DataSemantic_3DScale);
		ASSERT_NE(flat, nullptr);
		Set(flat.Get(), "DefaultValueF2", CFloat2(-1.0f, 2.0f));
		// A conversion that ignores signs would have lost the minus of -1.
		ExpectFloats(flat->GetDefaultValue(), -1.0f, 2.0f, 0.0f, 0.0f, "float2 scale");
		EXPECT_EQ(flat->GetDataSemantic(), CDecl::DataSemantic_None);

		// Bounds of a coordinate convert like the default, and a component the
		// frame negates has its bounds on the other side: stored z >= 3 is
		// y <= -3 here. Alone, a minimum then bounds some components from
		// below and another from above; so does a maximum.
		PParticleAttributeDeclaration	bounded = NewDecl(BaseType_Float3, CDecl::DataSemantic_3DCoordinate);
		Set(bounded.Get(), "HasMin", true);
		Set(bounded.Get(), "MinValueF3D", stored);
		// The stored minimum (1, 2, 3) means x >= 1, z >= 2 and y <= -3, so y has no lower limit
		// and the others no upper one. Lane 3 lies outside the float3 and keeps the construction
		// minimum of 0.
		ExpectFloats(bounded->GetMinValue(), 1.0f, -INFINITY, 2.0f, 0.0f, "lone minimum, lower");
		ExpectFloats(bounded->GetMaxValue(), INFINITY, -3.0f, INFINITY, INFINITY, "lone minimum, upper");
		SAttributeValue	v = SAttributeValue::Floats(0.0f, 0.0f, 0.0f, 0.0f);
		bounded->ClampValue(v);
		// Starting from 0, x rises to 1 and z to 2, while y falls to -3: a lone minimum can also
		// lower a value.
		ExpectFloats(v, 1.0f, -3.0f, 2.0f, 0.0f, "lone minimum, clamped");
		PParticleAttributeDeclaration	ceiling = NewDecl(BaseType_Int3, CDecl::DataSemantic_3DCoordinate);
		Set(ceiling.Get(), "HasMax", true);
		Set(ceiling.Get(), "MaxValueI3D", CInt3(1, 2, 3));
		// The mirror case with integers: a stored maximum of (1, 2, 3) gives x <= 1, z <= 2 and y
		// >= -3. INT_MIN and INT_MAX stand for the open sides, and lane 3 shows the construction
		// maximum of 100.
		EXPECT_TRUE(ceiling->GetMinValue() == SAttributeValue::Ints(INT_MIN, -3, INT_MIN, INT_MIN));
		EXPECT_TRUE(ceiling->GetMaxValue() == SAttributeValue::Ints(1, INT_MAX, 2, 100));
		SAttributeValue	i = SAttributeValue::Ints(5, -5, 5, 0);
		ceiling->ClampValue(i);
		// Only y was below its range, so -5 rises to -3 while x and z come down to 1 and 2.
		EXPECT_TRUE(i == SAttributeValue::Ints(1, -3, 2, 0));
		// Both bounds: the negated component's range is the negated stored one.
		Set(bounded.Get(), "HasMax", true);
		Set(bounded.Get(), "MaxValueF3D", CFloat3(10.0f, 20.0f, 30.0f));
		// Stored z runs from 3 to 30, so y runs from -30 to -3: negating swaps which stored bound
		// ends up as the lower one.
		ExpectFloats(bounded->GetMinValue(), 1.0f, -30.0f, 2.0f, 0.0f, "both, lower");
		ExpectFloats(bounded->GetMaxValue(), 10.0f, -3.0f, 20.0f, 1.0f, "both, upper");
	}

	TEST_F(AttributeDeclarations, ViewsShareTheStorageAndFilesKeepOnlyTheFullViews)
	{
		PParticleAttributeDeclaration	d = NewDecl(BaseType_Float2);
		ASSERT_NE(d, nullptr);
		Set(d.Get(), "ExportedName", CString("Size"));
		Set(d.Get(), "DefaultValueF4", CFloat4(5.0f, 6.0f, 7.0f, 8.0f));
		Set(d.Get(), "DefaultValueF2", CFloat2(1.0f, 2.0f));
		// The float2 view writes the first two lanes of the same storage, so 7 and 8 remain from
		// the float4 written before it.
		EXPECT_TRUE(d->m_DefaultF == CFloat4(1.0f, 2.0f, 7.0f, 8.0f));
		Set(d.Get(), "MinValueI2", CInt2(-3, 4));
		// The integer bounds are stored apart from the float ones and start at 0, so lanes 2 and 3
		// stay 0.
		EXPECT_TRUE(d->m_MinI == CInt4(-3, 4, 0, 0));

		const std::vector<u8>	text = WriteFile(m_File->Get(), false);
		// The text encoding names its fields, so a plain search shows which views were written.
		const std::string		s(text.begin(), text.end());
		EXPECT_NE(s.find("DefaultValueF4"), std::string::npos);
		EXPECT_NE(s.find("MinValueI4"), std::string::npos);
		EXPECT_EQ(s.find("DefaultValueF2"), std::string::npos);
		EXPECT_EQ(s.find("MinValueI2"), std::string::npos);
		EXPECT_EQ(s.find("MaxValueI4"), std::string::npos);	// still the construction value

		// Both encodings must restore the same values. Each is loaded under its own path, apart
		// from the scratch file that is still open.
		for (bool binary : { false, true })
		{
			const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
			PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/attributes_b.qwfx" : "tests/attributes_t.qwfx");
			ASSERT_NE(loaded, nullptr) << binary;
			TRefPtr<CDecl>	back(HBO::Cast<CDecl>(loaded->FindFirstObjectOfClass(CDecl::m_Handler).Get()));
			ASSERT_NE(back, nullptr) << binary;
			EXPECT_EQ(back->m_ExportedType, BaseType_Float2) << binary;
			EXPECT_TRUE(back->m_DefaultF == CFloat4(1.0f, 2.0f, 7.0f, 8.0f)) << binary;
			EXPECT_TRUE(back->m_MinI == CInt4(-3, 4, 0, 0)) << binary;
			// This maximum was never changed, so it is not in the file: the loaded object has it
			// from its construction.
			EXPECT_TRUE(back->m_MaxI == CInt4(100)) << binary;
			EXPECT_TRUE(back->m_MaxF == CFloat4(1.0f)) << binary;
			EXPECT_EQ(back->ExportedNameId(), CStringId("Size")) << binary;
			// The reference is dropped before the file that owns the object is unloaded.
			back = nullptr;
			loaded->Unload();
		}
	}

	TEST_F(AttributeDeclarations, FieldStates)
	{
		struct SCase
		{
			const char	*m_Field;
			s32			m_Type;
			s32			m_Semantic;
			s32			m_DropDown;
			bool		m_HasMin, m_UseSlider;
			// State 0 is a field in use, and any other state makes it ignored. In these cases 1
			// marks a bound that fits the type but has neither HasMin nor the slider to use it,
			// and 2 a field that the type, semantic or drop-down mode rules out.
			u32			m_State;
		};
		const s32	None = CDecl::DataSemantic_None, Color = CDecl::DataSemantic_Color, Coord = CDecl::DataSemantic_3DCoordinate;
		// The colour rows show that the plain default view gives way to the colour view, whereas a
		// colour's minimum stays in the plain view; a coordinate's minimum does not.
		const SCase	kCases[] =
		{
			{ "MinValueI1",		BaseType_Int,    None, 1, false, false, 2 },
			{ "MinValueI1",		BaseType_Int,    None, 0, false, false, 1 },
			{ "MinValueI1",		BaseType_Int,    None, 0, false, true,  0 },
			{ "MinValueI1",		BaseType_Int,    None, 0, true,  false, 0 },
			{ "MinValueI1",		BaseType_Float,  None, 0, true,  false, 2 },
			{ "Semantic",		BaseType_Float2, None, 0, false, false, 2 },
			{ "Semantic",		BaseType_Int4,   None, 0, false, false, 0 },
			{ "DefaultValueF3",	BaseType_Float3, Color, 0, false, false, 2 },
			{ "DefaultValueF3C", BaseType_Float3, Color, 0, false, false, 0 },
			{ "DefaultValueF4",	BaseType_Float4, Color, 0, false, false, 2 },
			{ "MinValueF3",		BaseType_Float3, Color, 0, true,  false, 0 },
			{ "MinValueF3",		BaseType_Float3, Coord, 0, true,  false, 2 },
			{ "UseSlider",		BaseType_Int,    None, 2, false, false, 2 },
			{ "UseSlider",		BaseType_Quaternion, None, 0, false, false, 2 },
			{ "EnumList",		BaseType_Int,    None, 2, false, false, 0 },
			{ "OneShotTrigger",	BaseType_Bool2,  None, 0, false, false, 0 },
			{ "DefaultValueO",	BaseType_Quaternion, None, 0, false, false, 0 },
			{ "ExportedName",	BaseType_Bool,   None, 0, false, false, 0 },
		};
		for (const SCase &c : kCases)
		{
			PParticleAttributeDeclaration	d = NewDecl(c.m_Type, c.m_Semantic);
			ASSERT_NE(d, nullptr);
			Set(d.Get(), "DropDownMode", c.m_DropDown);
			Set(d.Get(), "HasMin", c.m_HasMin);
			Set(d.Get(), "UseSlider", c.m_UseSlider);
			const u32	index = static_cast<const CBaseObject*>(d.Get())->FindFieldIndex(CStringView(c.m_Field));
			ASSERT_NE(index, kInvalidIndex) << c.m_Field;
			EXPECT_EQ(d->FieldState(index), c.m_State) << c.m_Field << " type " << c.m_Type;
			// The object model's ignore query agrees.
			EXPECT_EQ(d->GetClassDefinition()->AllFields()[index]->IsIgnored(d.Get()), c.m_State != 0) << c.m_Field;
		}
	}

	TEST_F(AttributeDeclarations, SetDefaultValueStoresThroughTheTypesView)
	{
		struct SCase { s32 m_Type; s32 m_Semantic; SAttributeValue m_In; bool m_Float; SAttributeValue m_Stored; };
		// Lanes beyond the type are dropped, so the 9s never reach storage and those lanes keep
		// their 0. The float4 colour is clamped before it is stored: -1 becomes 0 and an alpha of
		// 3 becomes 1, but 2 is kept.
		const SCase	kCases[] =
		{
			{ BaseType_Float,  CDecl::DataSemantic_None,  SAttributeValue::Floats(2.5f, 9, 9, 9), true, SAttributeValue::Floats(2.5f, 0, 0, 0) },
			{ BaseType_Float4, CDecl::DataSemantic_Color, SAttributeValue::Floats(-1, 0.5f, 2, 3), true, SAttributeValue::Floats(0, 0.5f, 2, 1) },
			{ BaseType_Int2,   CDecl::DataSemantic_None,  SAttributeValue::Ints(-4, 6, 9, 9), false, SAttributeValue::Ints(-4, 6, 0, 0) },
			{ BaseType_Int3,   CDecl::DataSemantic_Color, SAttributeValue::Ints(1, 2, 3, 9), false, SAttributeValue::Ints(1, 2, 3, 0) },
		};
		for (const SCase &c : kCases)
		{
			PParticleAttributeDeclaration	d = NewDecl(c.m_Type, c.m_Semantic);
			ASSERT_NE(d, nullptr);
			d->SetDefaultValue(c.m_In);
			for (u32 i = 0; i < 4; ++i)
			{
				// Float and integer defaults have separate storage, so each case reads back the
				// one its type writes.
				if (c.m_Float)
					EXPECT_EQ(d->m_DefaultF[i], c.m_Stored.m_Float[i]) << c.m_Type << " lane " << i;
				else
					EXPECT_EQ(d->m_DefaultI[i], c.m_Stored.m_Int[i]) << c.m_Type << " lane " << i;
			}
		}
	}

	TEST_F(AttributeDeclarations, ValuesOutsideTheEnumerationsStillAnswer)
	{
		// Such numbers can reach a declaration through the field interface, which accepts any s32.
		// Nothing may be rejected or altered: the clamp returns its input and the default reads as
		// zeros.
		for (s32 type : { -5, 0, 29, 37, 1000 })
		{
			PParticleAttributeDeclaration	d = NewDecl(type, 77);
			ASSERT_NE(d, nullptr);
			SAttributeValue	v = SAttributeValue::Ints(3, 4, 5, 6);
			d->ClampValue(v);
			ExpectInts(v, 3, 4, 5, 6, "unknown type");
			ExpectInts(d->GetDefaultValue(), 0, 0, 0, 0, "unknown type default");
			// An unknown semantic comes back as it was stored, not replaced by None.
			EXPECT_EQ(d->GetDataSemantic(), 77);
			d->SetDefaultValue(v);		// no view: nothing stored
			EXPECT_TRUE(d->m_DefaultI == CInt4(0)) << type;
		}
	}

	TEST_F(AttributeDeclarations, SamplerTypesAndDefaults)
	{
		typedef CParticleAttributeSamplerDeclaration	CSampler;
		// Sampler types run from 1 to 10; 0 and the numbers just outside that range map to script
		// type 0.
		EXPECT_EQ(CSampler::SamplerTypeToScriptType(0), 0u);
		EXPECT_EQ(CSampler::SamplerTypeToScriptType(11), 0u);
		EXPECT_EQ(CSampler::SamplerTypeToScriptType(-1), 0u);
		EXPECT_EQ(CSampler::SamplerTypeToScriptType(CSampler::SamplerType_Curve), 14u);
		EXPECT_EQ(CSampler::SamplerTypeToScriptType(CSampler::SamplerType_AnimTrack), 22u);
		// The round trip also proves that no two sampler types share a script type.
		for (s32 t = 1; t <= 10; ++t)
			EXPECT_EQ(CSampler::ScriptTypeToSamplerType(CSampler::SamplerTypeToScriptType(t)), t);
		// Script types that belong to no sampler come back as 0, the same answer that marks an
		// unknown type in the other direction.
		for (u32 id : { 0u, 13u, 24u, 0xFFFFFFFFu })
			EXPECT_EQ(CSampler::ScriptTypeToSamplerType(id), 0) << id;

		TRefPtr<CSampler>	a = m_File->New<CSampler>();
		TRefPtr<CSampler>	b = m_File->New<CSampler>();
		ASSERT_TRUE(a != nullptr && b != nullptr);
		EXPECT_TRUE(a->IsSampler());
		Set(a.Get(), "ExportedType", s32(CSampler::SamplerType_Image));
		EXPECT_EQ(a->GetScriptType(), 16u);
		// Without a default: one shared empty reference.
		EXPECT_EQ(a->GetDefaultSamplerDescriptor(), nullptr);
		// The getter returns a reference, so the addresses are compared: two samplers without
		// defaults must answer the very same object, which therefore belongs to neither.
		EXPECT_EQ(&a->GetDefaultSamplerDescriptor(), &b->GetDefaultSamplerDescriptor());
		PResourceDescriptor	desc = m_File->New<CResourceDescriptor>();
		ASSERT_NE(desc, nullptr);
		desc->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor>(3u);
		Set(a.Get(), "AttribSamplerDefaultValue", PBaseObject(desc.Get()));
		// With a default set, the reference leads to the descriptor's own member and not to a
		// copy, so a later change of that member is seen through the sampler.
		EXPECT_EQ(&a->GetDefaultSamplerDescriptor(), &desc->m_SamplerDescriptor);
	}

	TEST_F(AttributeDeclarations, NameIdFollowsTheName)
	{
		PParticleAttributeDeclaration	d = m_File->New<CDecl>();
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->ExportedNameId(), CStringId());
		Set(d.Get(), "ExportedName", CString("Tint"));
		// The id is refreshed when the field is set, with no further call; clearing the name below
		// must likewise bring back the empty id.
		EXPECT_EQ(d->ExportedNameId(), CStringId("Tint"));
		Set(d.Get(), "ExportedName", CString());
		EXPECT_EQ(d->ExportedNameId(), CStringId());
	}

	TEST_F(AttributeDeclarations, IsSamplerOnTheAbstractClassAsserts)
	{
		PParticleAttributeDeclarationAbstract	a = m_File->New<CParticleAttributeDeclarationAbstract>();
		ASSERT_NE(a, nullptr);
		{
			// "Ignore from now on" is honoured: the site stays quiet afterwards.
			CAssertAnswer	answer(Assert::Action_Ignore);
			// The first call raises the assertion, is told to ignore it and still returns false.
			// The second returns false without reaching the handler, hence the single message.
			EXPECT_FALSE(a->IsSampler());
			EXPECT_FALSE(a->IsSampler());
			ASSERT_EQ(CAssertAnswer::s_Messages.size(), 1u);
			// Checks the recorder's "expression | message" form, so the asserted expression is
			// part of what is compared.
			EXPECT_EQ(CAssertAnswer::s_Messages[0], "false | CParticleAttributeDeclarationAbstract::IsSampler() called on an unspecialized abstract attribute.");
		}
	}
}
