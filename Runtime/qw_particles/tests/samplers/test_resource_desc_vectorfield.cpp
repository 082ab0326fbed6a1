// The vector-field resource descriptor: its two runtime descriptors, the
// loading of External fields and their notification lists, the grid
// descriptor's binding checks, and the turbulence noise kept per slot.
#include "resource_world.h"

#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "kr_random_generators.h"

#include "ge_coordinate_frame.h"

#include <math.h>
#include <string.h>

namespace
{
	using namespace QwResourceTest;
	typedef CResourceDescriptor_VectorField	D;
	typedef CParticleSamplerDescriptor_VectorField_Grid	G;
	typedef CParticleSamplerDescriptor_VectorField_Default	P;

	// Makes a cube field spanning -1 to 1 on each axis, whose buffer holds exactly 12 bytes per
	// cell and frame: 4*4*4*1 cells need 768 bytes. The exact size matters, as the grid descriptor
	// refuses a buffer that does not match its dimensions. The contents are never filled in, so
	// tests may compare buffer pointers but not values.
	PVectorField	GridField(u32 x, u32 y, u32 z, u32 frames)
	{
		PVectorField	field = Mem::New<CVectorField>();
		field->m_Dimensions = CUint4(x, y, z, frames);
		field->m_BoundsMin = CFloat4(-1.0f, -1.0f, -1.0f, 0.0f);
		field->m_BoundsMax = CFloat4(1.0f, 1.0f, 1.0f, 1.0f);
		field->m_Data = CRefCountedMemoryBuffer::Alloc(x * y * z * frames * 12, 64);
		return field;
	}

	// Each test starts with an unbuilt descriptor in m_Desc and one 4*4*4 field that m_Handler
	// serves by path. The handler's counters then show how often the descriptor loaded, released
	// or still holds a field.
	class VectorFieldDesc : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CVectorField>(&m_Handler));
			m_Handler.m_Files["fields/wind.qwvf"] = GridField(4, 4, 4, 1);
			m_Desc = New<D>();
			ASSERT_NE(m_Desc, nullptr);
		}
		void	TearDown() override
		{
			// The reference goes first, while the handler is still registered, so that a field the
			// descriptor holds can still be given back through it.
			m_Desc = nullptr;
			ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CVectorField>(&m_Handler);
		}

		// Both casts are unchecked, and the two descriptor classes report the same sampler kind,
		// so the kind cannot tell them apart. Call Grid() only while the source is External and
		// Procedural() only while it is Procedural.
		G	*Grid() const { return static_cast<G*>(m_Desc->m_SamplerDescriptor.Get()); }
		P	*Procedural() const { return static_cast<P*>(m_Desc->m_SamplerDescriptor.Get()); }
		void	External(const char *path)
		{
			// The path is set before the source, so that the switch to External already finds the
			// path it has to load. In the other order the switch would refresh with the previous
			// path first.
			Set(m_Desc.Get(), "VectorFieldResource", CString(path));
			Set(m_Desc.Get(), "DataSource", u32(D::Source_External));
		}

		// Declared before m_Desc and so destroyed after it. Its m_Files map also keeps a reference
		// to each field, which lets tests hold raw field pointers after the descriptor has let go.
		TTestHandler<CVectorField>	m_Handler;
		PResourceDescriptor_VectorField	m_Desc;
	};

	TEST_F(VectorFieldDesc, ProceduralDescriptorCopiesTheFields)
	{
		// The runtime descriptor does not exist until the first Build.
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		// The values can all be represented exactly as floats, which is why the checks below can
		// use EXPECT_EQ without a tolerance.
		Set(m_Desc.Get(), "TimeScale", 0.25f);
		Set(m_Desc.Get(), "TimeBase", 3.0f);
		Set(m_Desc.Get(), "FastFakeFlow", true);
		Set(m_Desc.Get(), "Interpolator", u32(D::Interpolator_Quintic));
		Set(m_Desc.Get(), "FlowFactor", -1.5f);
		Set(m_Desc.Get(), "DivergenceFactor", 0.75f);
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_TRUE(m_Desc->IsBuilt());
		P	*p = Procedural();
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->SamplerKindID(), P::SamplerKindID());
		EXPECT_EQ(p->m_Owner, m_Desc.Get());
		EXPECT_EQ(p->m_TimeScale, 0.25f);
		EXPECT_EQ(p->m_TimeBase, 3.0f);
		EXPECT_EQ(p->m_FastFakeFlow, 1);
		EXPECT_EQ(p->m_Interpolator, 2u);
		EXPECT_EQ(p->m_FlowFactor, -1.5f);
		EXPECT_EQ(p->m_DivergenceFactor, 0.75f);
		EXPECT_EQ(m_Handler.m_Loads, 0u);
		// An edit updates the same object in place.
		Set(m_Desc.Get(), "TimeBase", 5.0f);
		// The same address after the edit means that whoever holds the runtime descriptor sees the
		// new value without fetching it again.
		EXPECT_EQ(Procedural(), p);
		EXPECT_EQ(p->m_TimeBase, 5.0f);
	}

	TEST_F(VectorFieldDesc, ExternalSourceLoadsAndListensOnceAndBackAgain)
	{
		ASSERT_TRUE(m_Desc->Build());
		// A counted reference, not a raw pointer: it keeps the old object alive, so its address
		// cannot be reused and the later check that the grid is a different object means
		// something.
		const PParticleSamplerDescriptor	procedural = m_Desc->m_SamplerDescriptor;
		External("fields/wind.qwvf");
		CVectorField	*field = m_Handler.m_Files["fields/wind.qwvf"].Get();
		ASSERT_EQ(m_Desc->m_VectorField.Get(), field);
		EXPECT_EQ(m_Desc->m_VectorField.Manager(), &m_Manager);
		G	*grid = Grid();
		ASSERT_NE(grid, nullptr);
		EXPECT_NE(grid, procedural.Get());
		EXPECT_EQ(grid->SamplerKindID(), procedural->SamplerKindID());
		// The grid shares the field's buffer and makes no copy of the cells.
		EXPECT_EQ(grid->m_Data.Get(), field->m_Data.Get());
		EXPECT_EQ(grid->m_Dimensions, CUint4(4, 4, 4, 1));
		EXPECT_EQ(field->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 1u);
		// The descriptor listens for the end of a reload and for frame changes, not for the start
		// of a reload.
		EXPECT_EQ(field->m_OnReloading.Count(), 0u);
		EXPECT_EQ(m_Handler.Held(), 1);

		// Refreshing again (a wrap edit) keeps one entry on each list.
		Set(m_Desc.Get(), "WrapTime", false);
		// False and then true, so that each call is a real change and triggers its own refresh. A
		// refresh that added itself without leaving the list first would show up as a count above
		// one.
		Set(m_Desc.Get(), "WrapTime", true);
		EXPECT_EQ(field->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 1u);

		// Taken just before the switch, so that releases made by the earlier refreshes do not
		// count. Only the one caused by leaving External is measured.
		const u32	unloads = m_Handler.m_Unloads;
		Set(m_Desc.Get(), "DataSource", u32(D::Source_Procedural));
		EXPECT_EQ(field->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 0u);
		EXPECT_EQ(m_Handler.m_Unloads, unloads + 1);
		EXPECT_EQ(m_Handler.Held(), 0);
		EXPECT_EQ(m_Desc->m_VectorField.Get(), nullptr);
		ASSERT_NE(Procedural(), nullptr);
		EXPECT_EQ(Procedural()->m_Owner, m_Desc.Get());

		// Unlinking leaves the lists too and keeps the sampler descriptor.
		External("fields/wind.qwvf");
		EXPECT_EQ(field->m_OnReloaded.Count(), 1u);
		const PParticleSamplerDescriptor	kept = m_Desc->m_SamplerDescriptor;
		// Unlinking has to remove both callbacks, since the field outlives the descriptor's
		// interest in it here: the handler's map still owns it and could broadcast later.
		m_Desc->VirtualUnlink();
		EXPECT_EQ(field->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 0u);
		EXPECT_EQ(m_Desc->m_VectorField.Get(), nullptr);
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, kept);
	}

	TEST_F(VectorFieldDesc, MissingOrEmptyPathsGiveAResetGridAndNoMessageOfTheirOwn)
	{
		External("");
		EXPECT_EQ(m_Desc->m_VectorField.Get(), nullptr);
		// With no field loaded, the External source still yields a grid object, in its reset
		// state: no buffer and all dimensions zero.
		ASSERT_NE(Grid(), nullptr);
		EXPECT_EQ(Grid()->m_Data, nullptr);
		EXPECT_EQ(Grid()->m_Dimensions, CUint4(0u));

		// Drops messages logged so far, so that the check below sees only what the failed load
		// adds.
		m_Log->Take();
		External("fields/missing.qwvf");
		CVectorField	*empty = m_Desc->m_VectorField.Get();
		ASSERT_NE(empty, nullptr);			// kept failed: an empty field to listen to
		EXPECT_TRUE(empty->Empty());
		EXPECT_EQ(Grid()->m_Data, nullptr);
		EXPECT_EQ(empty->m_OnReloaded.Count(), 1u);
		EXPECT_TRUE(m_Log->Take().empty());

		// The file arrives: the handler fills the object and broadcasts.
		const PVectorField	filled = GridField(2, 2, 2, 1);
		// Filled in place, because the descriptor's callbacks hang on this very object. A
		// replacement object would have an empty list and nobody would be told.
		empty->m_Data = filled->m_Data;
		empty->m_Dimensions = filled->m_Dimensions;
		empty->m_BoundsMax = filled->m_BoundsMax;
		// Registered under the path before the broadcast, so that a refresh that asks the handler
		// again gets the same object back.
		m_Handler.m_Files["fields/missing.qwvf"] = empty;
		// The descriptor refreshes from inside this broadcast: the grid takes over the new buffer,
		// and afterwards each list must still hold exactly one entry.
		empty->m_OnReloaded.Broadcast(empty);
		EXPECT_EQ(m_Desc->m_VectorField.Get(), empty);
		EXPECT_EQ(Grid()->m_Data.Get(), filled->m_Data.Get());
		EXPECT_EQ(empty->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(empty->m_OnCoordinateFrameChanged.Count(), 1u);
		// So does a change of the global frame.
		empty->m_OnCoordinateFrameChanged.Broadcast(empty);
		EXPECT_EQ(empty->m_OnCoordinateFrameChanged.Count(), 1u);
	}

	TEST_F(VectorFieldDesc, ADescriptorWithoutContextLoadsNothing)
	{
		// Created with Mem::New and not through the fixture's New, and its fields are assigned
		// directly. The path is one the handler can serve, so the null field below comes from the
		// missing context, not from a missing file.
		PResourceDescriptor_VectorField	loose = Mem::New<D>();
		ASSERT_NE(loose, nullptr);
		loose->m_DataSource = D::Source_External;
		loose->m_VectorFieldResource = "fields/wind.qwvf";
		// Build still succeeds and gives a grid without data; a missing field is not a build
		// failure.
		ASSERT_TRUE(loose->Build());
		EXPECT_EQ(loose->m_VectorField.Get(), nullptr);
		ASSERT_NE(loose->m_SamplerDescriptor, nullptr);
		EXPECT_EQ(static_cast<G*>(loose->m_SamplerDescriptor.Get())->m_Data, nullptr);
		EXPECT_EQ(m_Handler.m_Loads, 0u);
	}

	TEST_F(VectorFieldDesc, GridParametersFollowTheFields)
	{
		External("fields/wind.qwvf");
		const CVectorField	*field = m_Desc->m_VectorField.Get();
		ASSERT_NE(field, nullptr);
		// Scale and strength change in place, without a new load.
		const u32	loads = m_Handler.m_Loads;
		Set(m_Desc.Get(), "GlobalScale", 2.0f);
		Set(m_Desc.Get(), "Strength", 3.0f);
		EXPECT_EQ(m_Handler.m_Loads, loads);
		const G	*grid = Grid();
		// The transform is a pure scale: 2 on the first three diagonal entries, 1 on the last and
		// 0 elsewhere.
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				EXPECT_EQ(grid->m_Transform[r][c], r == c ? (r == 3 ? 1.0f : 2.0f) : 0.0f) << r << c;
		EXPECT_EQ(grid->m_Strength, 3.0f);
		// The output row carries scale and strength together: 2 * 3 = 6.
		EXPECT_EQ(grid->m_OutputRows[0], CFloat4(6.0f, 0.0f, 0.0f, 0.0f));
		EXPECT_EQ(grid->m_Data.Get(), field->m_Data.Get());
		// Bounds (-1, 1) scaled by 2: a position p maps to (p / 2 + 1) / 2.
		EXPECT_FLOAT_EQ(grid->m_GridMatrix[0].x(), 0.25f);
		// Expanding the formula gives p * 0.25 + 0.5, with the offset in row 3. The scaled bounds
		// check out: p = -2 maps to 0 and p = 2 maps to 1.
		EXPECT_FLOAT_EQ(grid->m_GridMatrix[3].x(), 0.5f);

		struct SCase { s32 m_Filtering; u32 m_Expected; };
		// Values 0 to 2 pass through. Anything outside, above or below, becomes 2: both 5 and -1
		// do.
		const SCase	cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 5, 2 }, { -1, 2 } };
		for (const SCase &c : cases)
		{
			Set(m_Desc.Get(), "Filtering", c.m_Filtering);
			EXPECT_EQ(m_Desc->_Filter(), c.m_Expected) << c.m_Filtering;
			// The filter sits in bits 8 and 9 of the grid's flags, above the wrap bits, so filter
			// 2 appears as 0x200.
			EXPECT_EQ((Grid()->m_Flags >> 8) & 3u, c.m_Expected) << c.m_Filtering;
		}
	}

	TEST_F(VectorFieldDesc, WrapMaskFollowsTheGlobalFrame)
	{
		struct SWrap { bool m_Side, m_Vertical, m_Depth, m_Time; };
		// Writes the fields directly, without Set. _WrapMask works from the current fields and the
		// global frame, so no refresh is needed between the steps.
		const auto	set = [&](const SWrap &w)
		{
			m_Desc->m_WrapSide = w.m_Side;
			m_Desc->m_WrapVertical = w.m_Vertical;
			m_Desc->m_WrapDepth = w.m_Depth;
			m_Desc->m_WrapTime = w.m_Time;
		};
		// Bits 0 to 2 stand for the stored x, y and z axes and bit 3 for time. A frame only
		// permutes the first three, so all on gives 7 + 8 = 15 and time alone gives 8 in every
		// built-in frame.
		for (u32 f = 0; f < __MaxBuiltinCoordinateFrames; ++f)
		{
			CCoordinateFrame::SetGlobalFrame(ECoordinateFrame(f));
			set({ true, true, true, true });
			EXPECT_EQ(m_Desc->_WrapMask(), 15u) << f;
			set({ false, false, false, true });
			EXPECT_EQ(m_Desc->_WrapMask(), 8u) << f;
		}
		// A frame whose side is stored in z, its vertical in x, its depth in y.
		const SAxisSystem	saved = CCoordinateFrame::AxisSystemOf(User_Frame_0);
		bool	found = false;
		// Tries the signed axis triples until the mapping fits. Every loop condition tests found,
		// so the search stops at once and the matching axes stay set in User_Frame_0.
		for (u32 x = 0; x < 6 && !found; ++x)
			for (u32 y = 0; y < 6 && !found; ++y)
				for (u32 z = 0; z < 6 && !found; ++z)
				{
					// Values 2k and 2k + 1 are the two directions of one line, so equal halves
					// would mean two axes on the same line, which is not a frame.
					if ((x >> 1) == (y >> 1) || (x >> 1) == (z >> 1) || (y >> 1) == (z >> 1))
						continue;
					CCoordinateFrame::SetUserFrame(User_Frame_0, EAxis(x), EAxis(y), EAxis(z));
					// Entries are one-based stored axes with a sign for direction: 3 or -3 means
					// z. They come in the order side, vertical, depth.
					const s32	*m = CCoordinateFrame::AxisMapping(User_Frame_0);
					found = abs(m[0]) == 3 && abs(m[1]) == 1 && abs(m[2]) == 2;
				}
		ASSERT_TRUE(found);
		CCoordinateFrame::SetGlobalFrame(User_Frame_0);
		set({ true, false, false, false });
		// Only side wraps, and side is stored in z, so the result is bit 2: 1 << 2 = 4. A mask
		// built without the mapping would give 1.
		EXPECT_EQ(m_Desc->_WrapMask(), 4u);
		// The global frame moves off User_Frame_0 before that frame gets its saved axes back, so
		// the global frame is never one that is being rewritten.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		CCoordinateFrame::SetUserFrame(User_Frame_0, saved.m_Axes);
	}

	TEST_F(VectorFieldDesc, FieldStatesEquivalenceAndFieldIndices)
	{
		// The order is part of the check: each name must be found at its own position in this
		// list, so inserting or moving a field shifts the indices and fails here.
		static const char	*const kNames[22] = {
			"GlobalScale", "Strength", "DataSource", "VectorFieldResource", "WrapSide", "WrapVertical", "WrapDepth", "WrapTime", "Filtering",
			"Wavelength", "Octaves", "Lacunarity", "Gain", "Interpolator", "TimeScale", "TimeBase", "TimeRandomVariation", "FlowFactor",
			"DivergenceFactor", "InitialSeed", "FastFakeFlow", "GainMultiplier" };
		for (u32 i = 0; i < 22; ++i)
			EXPECT_EQ(D::FindFieldIndex(CStringView(kNames[i])), i) << kNames[i];
		// A prefix shared by several names finds nothing; the lookup compares whole names.
		EXPECT_EQ(D::FindFieldIndex(CStringView("Wrap")), kInvalidIndex);

		EXPECT_EQ(m_Desc->_ExternalFieldState(), 2u);
		EXPECT_EQ(m_Desc->_ProceduralFieldState(), 0u);
		EXPECT_EQ(m_Desc->_FlowFieldState(), 0u);
		m_Desc->m_FastFakeFlow = true;
		EXPECT_EQ(m_Desc->_FlowFieldState(), 1u);
		const HBO::CFieldDefinition	*flow = m_Desc->GetFieldDefinition(D::FindFieldIndex(CStringView("FlowFactor")));
		const HBO::CFieldDefinition	*path = m_Desc->GetFieldDefinition(D::FindFieldIndex(CStringView("VectorFieldResource")));
		EXPECT_EQ(flow->InvokeCallback(m_Desc.Get()), 1u);
		// The path field has its own answer: 1 while the source is procedural, where
		// _ExternalFieldState gives 2. The callback of FlowFactor matches _FlowFieldState.
		EXPECT_EQ(path->InvokeCallback(m_Desc.Get()), 1u);
		m_Desc->m_DataSource = D::Source_External;
		m_Desc->m_FastFakeFlow = false;
		EXPECT_EQ(m_Desc->_ExternalFieldState(), 0u);
		EXPECT_EQ(m_Desc->_ProceduralFieldState(), 2u);
		// Still 1 although FastFakeFlow is off again: an External source alone is enough for that
		// state.
		EXPECT_EQ(m_Desc->_FlowFieldState(), 1u);
		EXPECT_EQ(path->InvokeCallback(m_Desc.Get()), 0u);
		// Puts the source back, so that the descriptor matches a fresh one in the comparison that
		// follows.
		m_Desc->m_DataSource = D::Source_Procedural;

		PResourceDescriptor_VectorField	other = New<D>();
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		// Floats are compared by value and not by bytes, so -0 equals 0, while two NaN values
		// below make even identical settings differ.
		other->m_Strength = -0.0f;
		m_Desc->m_Strength = 0.0f;
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		other->m_TimeRandomVariation = 0.25f;
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		other->m_TimeRandomVariation = m_Desc->m_TimeRandomVariation;
		other->m_Strength = m_Desc->m_Strength = NAN;
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		EXPECT_FALSE(m_Desc->IsEquivalent(nullptr));
		const PResourceDescriptor	text = New<CResourceDescriptor_Text>();
		// A descriptor of another class is rejected by its type, before any field could be read
		// through the wrong layout.
		EXPECT_FALSE(m_Desc->IsEquivalent(text.Get()));
	}

	TEST_F(VectorFieldDesc, UnknownSourceHasNoSamplerDescriptor)
	{
		ASSERT_TRUE(m_Desc->Build());
		ASSERT_NE(m_Desc->m_SamplerDescriptor, nullptr);
		// A source outside the enum drops the existing runtime descriptor instead of keeping the
		// old one, yet BuiltSource still reports the 7 it was refreshed with.
		Set(m_Desc.Get(), "DataSource", u32(7));
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		EXPECT_EQ(m_Desc->BuiltSource(), 7u);
		EXPECT_EQ(m_Handler.m_Loads, 0u);
		EXPECT_EQ(m_Desc->NewDefaultDescriptor(), nullptr);
		Set(m_Desc.Get(), "DataSource", u32(D::Source_External));
		// Each call makes a new object. It is not the one the resource descriptor keeps for
		// itself, so changing it leaves that one alone.
		const PParticleSamplerDescriptor	separate = m_Desc->NewDefaultDescriptor();
		ASSERT_NE(separate, nullptr);
		EXPECT_NE(separate, m_Desc->m_SamplerDescriptor);
		// The procedural variant gives null while the source is External.
		EXPECT_EQ(m_Desc->NewDefaultDescriptor_Procedural(), nullptr);
	}

	//----------------------------------------------------------------------------
	// The grid descriptor

	TEST_F(VectorFieldDesc, GridSetupChecksSizesFramesAndPowersOfTwo)
	{
		PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<G>();
		ASSERT_NE(grid, nullptr);
		const CFloat4x4	identity = CFloat4x4::Identity();
		EXPECT_FALSE(grid->HasKernels());

		// One byte more than the dimensions need.
		PVectorField	field = GridField(4, 4, 4, 1);
		// The size must match exactly and not merely suffice: 768 bytes are needed and 769 are
		// refused.
		field->m_Data = CRefCountedMemoryBuffer::Alloc(4 * 4 * 4 * 12 + 1, 64);
		EXPECT_FALSE(grid->SetupFromVectorField(*field, identity, 15, 1, 1.0f));
		EXPECT_EQ(grid->m_Data, nullptr);
		// A size that a 32-bit product would wrap onto the buffer's.
		field = GridField(4, 1, 1, 1);
		// (2^30 + 4) * 12 is 3 * 2^32 + 48, which wraps to 48 in 32 bits, just the size of the
		// four-cell buffer. Only a wider product can tell them apart.
		field->m_Dimensions = CUint4((1u << 30) + 4u, 1, 1, 1);
		EXPECT_FALSE(grid->SetupFromVectorField(*field, identity, 15, 1, 1.0f));
		EXPECT_EQ(grid->m_Data, nullptr);

		m_Log->Take();
		field = GridField(3, 4, 4, 1);
		// A size of 3 costs a warning, not the binding.
		ASSERT_TRUE(grid->SetupFromVectorField(*field, identity, 0xFFFFu, 2, 0.5f));
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ "2:Performance warning: vector-field dimensions are not a power of two: 3*4*4" });
		EXPECT_EQ(grid->m_Flags & G::Flag_PowerOfTwo, 0u);
		// Of the 16 bits passed in, the wrap bits 0x00F and the filter bits 0x300 are kept; the
		// others are masked off, so a caller cannot set the power-of-two flag this way.
		EXPECT_EQ(grid->m_Flags, 0x30Fu);
		EXPECT_EQ(grid->m_Format, 1u);
		EXPECT_TRUE(grid->HasKernels());

		field = GridField(16, 2, 8, 1);
		ASSERT_TRUE(grid->SetupFromVectorField(*field, identity, 3, 1, 1.0f));
		EXPECT_NE(grid->m_Flags & G::Flag_PowerOfTwo, 0u);
		// The shifts add up over the axes: 16, 2 and 8 have the logarithms 4, 1 and 3, giving 4, 5
		// and 8. A row is thus 1 << 4 cells, a slice 1 << 5 and a frame 1 << 8 = 256.
		EXPECT_EQ(grid->m_DimensionShifts[0], 4u);
		EXPECT_EQ(grid->m_DimensionShifts[1], 5u);
		EXPECT_EQ(grid->m_DimensionShifts[2], 8u);
		// The second binding's clearing step logged the reselection, the
		// binding step did not.
		const std::vector<std::string>	lines = m_Log->Take();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0], "1:CPU Dispatch mapped implementation of VectorField sampler to 'Generic SIMD'");

		field = GridField(2, 2, 2, 1);
		field->m_Dimensions = CUint4(2, 2, 2, 0);
		// Zero frames need zero bytes, so this buffer agrees with the dimensions and the call gets
		// as far as the frame check.
		field->m_Data = CRefCountedMemoryBuffer::Alloc(0, 64);
		if (field->m_Data != nullptr)
		{
			EXPECT_FALSE(grid->SetupFromVectorField(*field, identity, 0, 0, 1.0f));
			const std::vector<std::string>	failed = m_Log->Take();
			ASSERT_FALSE(failed.empty());
			EXPECT_EQ(failed.back(), "3:Cannot load VectorField with 0 frames");
		}
		// A failed setup does not fall back to the earlier 16*2*8 binding: data and kernels are
		// both gone.
		EXPECT_EQ(grid->m_Data, nullptr);
		EXPECT_FALSE(grid->HasKernels());
		// The reset state pairs an identity transform with an all-zero grid matrix.
		grid->Clear();
		EXPECT_EQ(grid->m_Transform[0], CFloat4(1.0f, 0.0f, 0.0f, 0.0f));
		EXPECT_EQ(grid->m_GridMatrix[0], CFloat4(0.0f));
	}

	//----------------------------------------------------------------------------
	// Turbulence noise

	TEST_F(VectorFieldDesc, NoiseOctaveTables)
	{
		struct SCase
		{
			const char	*m_Name;
			float		m_Lacunarity, m_Gain, m_Wavelength;
			u32			m_Octaves;
			std::vector<CFloat2>	m_Expected;	// empty: checked below
		};
		// With lacunarity 0 a floor takes over, the value whose n-th power is 1e-7. For seven
		// octaves that is about 0.1, so the second octave has ten times the frequency of the
		// first.
		const float	lac7 = powf(1e-7f, 1.0f / 7.0f);
		// x is 1 / wavelength, divided by the lacunarity per octave; y starts at 0.1 and is
		// multiplied by the gain. Lacunarity 1 or gain 0 collapses the table into one entry with
		// the summed y: 0.1 + 0.05 + 0.025 = 0.175. That entry is kept for zero octaves too, with
		// y = 0.
		const SCase	cases[] = {
			{ "defaults", 0.5f, 0.5f, 0.5f, 2, { CFloat2(2.0f, 0.1f), CFloat2(4.0f, 0.05f) } },
			{ "lacunarity 1", 1.0f, 0.5f, 0.5f, 3, { CFloat2(2.0f, 0.175f) } },
			{ "gain 0", 0.5f, 0.0f, 0.5f, 3, { CFloat2(2.0f, 0.1f) } },
			{ "lacunarity 0, 7 octaves", 0.0f, 0.5f, 1.0f, 7, { CFloat2(1.0f, 0.1f), CFloat2(1.0f / lac7, 0.05f) } },
			{ "no octave", 0.5f, 0.5f, 0.5f, 0, {} },
			{ "no octave, collapsed", 0.5f, 0.0f, 0.5f, 0, { CFloat2(2.0f, 0.0f) } },
		};
		D::CNoise	*noise = m_Desc->GetThreadNoise(0);
		ASSERT_NE(noise, nullptr);
		for (const SCase &c : cases)
		{
			m_Desc->m_Lacunarity = c.m_Lacunarity;
			m_Desc->m_Gain = c.m_Gain;
			m_Desc->m_Wavelength = c.m_Wavelength;
			m_Desc->m_Octaves = c.m_Octaves;
			m_Desc->_SetupNoise(*noise);
			// This row lists only the first two of its seven octaves, so the count cannot be taken
			// from the list.
			if (c.m_Octaves == 7)
			{
				EXPECT_EQ(noise->OctaveCount(), 7u) << c.m_Name;
			}
			else
				EXPECT_EQ(noise->OctaveCount(), c.m_Expected.size()) << c.m_Name;
			for (u32 i = 0; i < c.m_Expected.size(); ++i)
			{
				EXPECT_FLOAT_EQ(noise->Octave(i).x(), c.m_Expected[i].x()) << c.m_Name << " " << i;
				EXPECT_FLOAT_EQ(noise->Octave(i).y(), c.m_Expected[i].y()) << c.m_Name << " " << i;
			}
		}
		// Twelve octaves at lacunarity 0 and wavelength 1: about 0.26.
		m_Desc->m_Lacunarity = 0.0f;
		m_Desc->m_Gain = 0.5f;
		m_Desc->m_Wavelength = 1.0f;
		m_Desc->m_Octaves = 12;
		m_Desc->_SetupNoise(*noise);
		ASSERT_EQ(noise->OctaveCount(), 12u);
		// The same floor for twelve octaves: 1e-7 to the power 1/12 is about 0.261, and the ratio
		// of neighbouring x values shows it.
		EXPECT_NEAR(noise->Octave(0).x() / noise->Octave(1).x(), 0.26f, 0.005f);
		m_Desc->m_Octaves = 30;
		m_Desc->m_Lacunarity = 0.5f;
		m_Desc->_SetupNoise(*noise);
		// The table is capped at 24 entries, so 30 octaves are cut down without an error.
		EXPECT_EQ(noise->OctaveCount(), 24u);
		// The speed spread follows TimeRandomVariation.
		m_Desc->m_TimeRandomVariation = 0.0f;
		m_Desc->_SetupNoise(*noise);
		EXPECT_TRUE(noise->FixedSpeed());
		m_Desc->m_TimeRandomVariation = 0.5f;
		m_Desc->_SetupNoise(*noise);
		EXPECT_FALSE(noise->FixedSpeed());
		EXPECT_EQ(noise->SpeedRange(), 0.5f);
	}

	TEST_F(VectorFieldDesc, NoiseSlotsSeedsAndInPlaceEdits)
	{
		struct SCase { u32 m_Id; u32 m_Slot; };
		// Ids 0 to 255 use slot id + 1. Larger ids all share slot 0, including 0xFFFFFFFF.
		const SCase	cases[] = { { 0, 1 }, { 255, 256 }, { 256, 0 }, { 0xFFFFFFFFu, 0 } };
		for (const SCase &c : cases)
		{
			D::CNoise	*noise = m_Desc->GetThreadNoise(c.m_Id);
			ASSERT_NE(noise, nullptr) << c.m_Id;
			EXPECT_EQ(m_Desc->NoiseSlot(c.m_Slot).m_Noise, noise) << c.m_Id;
			EXPECT_EQ(m_Desc->NoiseSlot(c.m_Slot).m_Seed, 0x4269CAFEu);
			EXPECT_EQ(m_Desc->GetThreadNoise(c.m_Id), noise) << c.m_Id;
		}
		EXPECT_EQ(m_Desc->GetThreadNoise(256), m_Desc->GetThreadNoise(0xFFFFFFFFu));

		// Edits rewrite the existing objects in place.
		D::CNoise	*noise = m_Desc->GetThreadNoise(3);
		Set(m_Desc.Get(), "GlobalScale", 2.0f);
		EXPECT_EQ(m_Desc->GetThreadNoise(3), noise);
		// The scale doubles the wavelength from 0.5 to 1, halving x from 2 to 1, and doubles y
		// from 0.1 to 0.2.
		EXPECT_FLOAT_EQ(noise->Octave(0).x(), 1.0f);
		EXPECT_FLOAT_EQ(noise->Octave(0).y(), 0.2f);
		EXPECT_FLOAT_EQ(noise->Octave(1).x(), 2.0f);
		EXPECT_FLOAT_EQ(noise->Octave(1).y(), 0.1f);

		// A new seed rebuilds on the next request, retiring the old object.
		CMersenneTwisterRandomGenerators	replay(7, 7);
		const CRotatableFastNoise3			expected(&replay);
		Set(m_Desc.Get(), "InitialSeed", 7u);
		// Setting the seed retires nothing by itself. The slot notices the mismatch with its
		// stored seed when its noise is next requested.
		EXPECT_EQ(m_Desc->RetiredNoiseCount(), 0u);
		D::CNoise	*seven = m_Desc->GetThreadNoise(3);
		ASSERT_NE(seven, nullptr);
		EXPECT_EQ(m_Desc->RetiredNoiseCount(), 1u);
		EXPECT_EQ(memcmp(seven->Values(), expected.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
		EXPECT_EQ(seven->OctaveCount(), 2u);
		// The rebuilt noise gets the current octave settings as well, including the GlobalScale of
		// 2 set earlier.
		EXPECT_FLOAT_EQ(seven->Octave(0).y(), 0.2f);
		// Going back to the first seed builds a third object; the retired one for that seed is not
		// brought back.
		Set(m_Desc.Get(), "InitialSeed", 0x4269CAFEu);
		EXPECT_NE(m_Desc->GetThreadNoise(3), nullptr);
		EXPECT_EQ(m_Desc->RetiredNoiseCount(), 2u);
		EXPECT_EQ(m_Desc->NoiseSlot(4).m_Seed, 0x4269CAFEu);
		// The next reload frees what was retired; the destructor frees the rest.
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(m_Desc->RetiredNoiseCount(), 0u);
	}
}
