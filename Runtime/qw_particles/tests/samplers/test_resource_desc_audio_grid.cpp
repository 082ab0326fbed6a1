// The audio and grid resource descriptors: the audio channel id and its
// rebuilds; the grid's count views, cell counts, storage kept or replaced
// through edits, loads and sizes that do not fit 32 bits.
#include "resource_kinds_iv.h"

#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_curve.h"

#include "cp_value_types.h"

#include <cstring>
#include <vector>

namespace
{
	using namespace QwResourceTest;

	typedef CParticleSamplerDescriptor_Audio_Default	AudioSD;
	typedef CParticleSamplerDescriptor_Grid_Default		GridSD;

	// The cast is unchecked, so the caller must pass an audio resource. A resource with no sampler
	// descriptor gives null, which the tests assert against before using the result.
	const AudioSD	*AudioOf(const CResourceDescriptor &d) { return static_cast<const AudioSD*>(d.m_SamplerDescriptor.Get()); }
	// Not const, unlike AudioOf, because the tests write cells through m_Data as a script would.
	// The cast is just as unchecked.
	GridSD			*GridOf(const CResourceDescriptor &d) { return static_cast<GridSD*>(d.m_SamplerDescriptor.Get()); }

	class AudioDesc : public KindsIVTest {};
	class GridDesc : public KindsIVTest {};

	//----------------------------------------------------------------------------
	// Audio

	TEST_F(AudioDesc, LinkingBuildsOnMasterAndEditsRebuildInPlace)
	{
		const PResourceDescriptor_Audio	desc = New<CResourceDescriptor_Audio>();
		ASSERT_NE(desc, nullptr);
		// No Build() has run yet: for audio, linking alone creates the runtime descriptor, while a
		// grid has none until its first build. The raw pointer is kept so that later checks can
		// tell a rebuild in place from a new object.
		const AudioSD	*sd = AudioOf(*desc);
		ASSERT_NE(sd, nullptr);
		EXPECT_EQ(sd->SamplerKindID(), AudioSD::ClassSamplerKindID());
		EXPECT_EQ(sd->m_ChannelGroupID, CStringId("Master"));
		EXPECT_EQ(desc->m_Mode, CResourceDescriptor_Audio::Mode_Spectrum);
		Watch(desc.Get());

		struct SCase { const char *m_Name; const char *m_Expected; };
		// "Music" comes first so that the empty name has to bring Master back. Straight after
		// linking the group is Master already, and the empty case would pass without doing
		// anything.
		const SCase	cases[] =
		{
			{ "Music", "Music" },
			{ "", "Master" },			// empty is the master channel
			{ "master", "master" },		// letter case counts
		};
		for (const SCase &c : cases)
		{
			Set(desc.Get(), "ChannelGroup", CString(c.m_Name));
			EXPECT_EQ(AudioOf(*desc), sd) << c.m_Name;
			EXPECT_EQ(sd->m_ChannelGroupID, CStringId(c.m_Expected)) << c.m_Name;
			EXPECT_TRUE(Announced()) << c.m_Name;
		}
		// If ids ignored letter case, the "master" row above would pass even for a descriptor that
		// fell back to "Master". This line rules that out.
		EXPECT_NE(CStringId("master"), CStringId("Master"));

		// The mode stays with the resource descriptor: the same object, announced.
		Set(desc.Get(), "Mode", CResourceDescriptor_Audio::Mode_Waveform);
		EXPECT_EQ(AudioOf(*desc), sd);
		EXPECT_TRUE(Announced());
		// An explicit build succeeds but announces nothing, unlike an edit. The check also relies
		// on Announced() forgetting the Mode edit once it has been asked about it.
		EXPECT_TRUE(desc->Build());
		EXPECT_TRUE(desc->IsBuilt());
		EXPECT_FALSE(Announced());

		// NewDefaultDescriptor() makes a second object from the same settings and does not hand
		// out the one the resource holds, so its user can change it without touching the shared
		// one.
		const TRefPtr<AudioSD>	separate = desc->NewDefaultDescriptor();
		ASSERT_NE(separate, nullptr);
		EXPECT_NE(separate.Get(), sd);
		EXPECT_EQ(separate->m_ChannelGroupID, sd->m_ChannelGroupID);
	}

	TEST_F(AudioDesc, EquivalenceAndFieldIndices)
	{
		const PResourceDescriptor_Audio	a = New<CResourceDescriptor_Audio>();
		const PResourceDescriptor_Audio	b = New<CResourceDescriptor_Audio>();
		const PResourceDescriptor_Grid	other = New<CResourceDescriptor_Grid>();
		ASSERT_TRUE(a != nullptr && b != nullptr && other != nullptr);
		EXPECT_TRUE(a->IsEquivalent(b.Get()));
		// Asked in both directions, since the audio and the grid descriptor each have to turn down
		// the other kind.
		EXPECT_FALSE(a->IsEquivalent(other.Get()));
		EXPECT_FALSE(other->IsEquivalent(a.Get()));
		// Differs from the default "Master" in letter case alone, which is enough to break
		// equivalence.
		Set(b.Get(), "ChannelGroup", CString("MASTER"));
		EXPECT_FALSE(a->IsEquivalent(b.Get()));
		// The channel group goes back to its default first, so that Mode is the one difference
		// left. Otherwise the next check would pass because of the group.
		Set(b.Get(), "ChannelGroup", CString("Master"));
		Set(b.Get(), "Mode", CResourceDescriptor_Audio::Mode_Waveform);
		EXPECT_FALSE(a->IsEquivalent(b.Get()));

		// The indices follow the order of the fields, channel group then mode. A lookup needs the
		// whole name: the prefix "Channel" and the empty name both give kInvalidIndex.
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("ChannelGroup")), 0u);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("Mode")), 1u);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("Channel")), kInvalidIndex);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("")), kInvalidIndex);
	}

	// The runtime objects of the four kinds: distinct ids, the two
	// event-stream classes sharing theirs.
	TEST_F(AudioDesc, RuntimeKindIds)
	{
		const PParticleSamplerDescriptor	objects[] =
		{
			Mem::New<CParticleSamplerDescriptor_AnimTrack_Default>(), Mem::New<AudioSD>(), Mem::New<CParticleSamplerDescriptor_EventStream_Default>(),
			Mem::New<CParticleSamplerDescriptor_EventStream_DefaultExternal>(), Mem::New<GridSD>(),
		};
		// Index 3 is left out because the external event stream shares its id with objects[2] and
		// would fail the pairwise check. As a result ids[3] is the grid, taken from objects[4].
		const u32	ids[] = { objects[0]->SamplerKindID(), objects[1]->SamplerKindID(), objects[2]->SamplerKindID(), objects[4]->SamplerKindID() };
		for (u32 i = 0; i < 4; ++i)
			for (u32 j = i + 1; j < 4; ++j)
				EXPECT_NE(ids[i], ids[j]) << i << " " << j;
		EXPECT_EQ(objects[3]->SamplerKindID(), objects[2]->SamplerKindID());
		EXPECT_EQ(ids[0], SamplerKinds::KindID(SamplerKind_AnimTrack));
		EXPECT_EQ(ids[3], SamplerKinds::KindID(SamplerKind_Grid));
	}

	//----------------------------------------------------------------------------
	// Grid

	std::vector<u8>	Bytes(const GridSD &sd) { const u8 *p = static_cast<const u8*>(sd.m_Data); return std::vector<u8>(p, p + sd.m_DataSizeInBytes); }

	TEST_F(GridDesc, DefaultsGiveOneZeroFloatCell)
	{
		const PResourceDescriptor_Grid	desc = New<CResourceDescriptor_Grid>();
		ASSERT_NE(desc, nullptr);
		EXPECT_EQ(desc->m_SamplerDescriptor, nullptr);		// linking builds nothing
		// The counts come from the resource's own fields, so they can be read before any build.
		EXPECT_EQ(desc->CellCounts(), CUint4(1u));
		EXPECT_TRUE(desc->Build());
		const GridSD	*sd = GridOf(*desc);
		ASSERT_NE(sd, nullptr);
		EXPECT_EQ(sd->SamplerKindID(), GridSD::ClassSamplerKindID());
		EXPECT_NE(GridSD::ClassSamplerKindID(), CParticleSamplerDescriptor_Audio_Default::ClassSamplerKindID());
		EXPECT_EQ(sd->m_Dimensions, CUint4(1u));
		EXPECT_EQ(sd->m_ElementType, u32(BaseType_Float));
		EXPECT_TRUE(sd->HasData());
		// One cell of one float: 1 * 1 * 1 * 1 * 4 = 4 bytes, all zero.
		EXPECT_EQ(Bytes(*sd), std::vector<u8>(4, 0));
		// Cell storage starts on a 16-byte boundary even when, as here, it holds just 4 bytes.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(sd->m_Data) % 16, 0u);

		// Field states: each count view applies for its own order only.
		const HBO::CClassDefinition	*def = desc->GetClassDefinition();
		const u32	dims3 = CResourceDescriptor_Grid::FindFieldIndex(CStringView("Dimensions3"));
		ASSERT_NE(dims3, kInvalidIndex);
		for (u32 order = 1; order <= 4; ++order)
		{
			// The view for the current order reports 0. For any other order the Dimensions3 state
			// method returns 2, while the callback invoked through the field definition returns 1,
			// so the two results must not be compared with each other.
			Set(desc.Get(), "Order", order);
			EXPECT_EQ(desc->_Dimensions3FieldState(), order == 3 ? 0u : 2u) << order;
			EXPECT_EQ(def->Field(dims3)->InvokeCallback(desc.Get()), order == 3 ? 0u : 1u) << order;
			EXPECT_EQ(desc->_DimensionFieldState() == 0, order == 1);
			EXPECT_EQ(desc->_Dimensions2FieldState() == 0, order == 2);
			EXPECT_EQ(desc->_Dimensions4FieldState() == 0, order == 4);
		}
	}

	TEST_F(GridDesc, CountViewsAndCellCounts)
	{
		const PResourceDescriptor_Grid	desc = New<CResourceDescriptor_Grid>();
		ASSERT_NE(desc, nullptr);
		// Setting one view changes only the components it covers.
		Set(desc.Get(), "Dimensions4", CUint4(2, 3, 4, 5));
		// The views share m_Dimensions4 and keep no counts of their own. Dimension replaces x,
		// turning (2, 3, 4, 5) into (5, 3, 4, 5); Dimensions2 then replaces x and y, giving (8, 4,
		// 4, 5).
		Set(desc.Get(), "Dimension", 5u);
		EXPECT_EQ(desc->m_Dimensions4, CUint4(5, 3, 4, 5));
		Set(desc.Get(), "Dimensions2", CUint2(8, 4));
		EXPECT_EQ(desc->m_Dimensions4, CUint4(8, 4, 4, 5));
		Set(desc.Get(), "Dimensions3", CUint3(8, 4, 7));
		Set(desc.Get(), "Dimensions4", CUint4(8, 4, 7, 7));

		// Cell counts take the first m_Order components and put 1 in the rest, so the unused 7s
		// must not show at order 2. An order above 4 uses all four components.
		struct SCase { u32 m_Order; CUint4 m_Cells; };
		const SCase	cases[] =
		{
			{ 1, CUint4(8, 1, 1, 1) },
			{ 2, CUint4(8, 4, 1, 1) },
			{ 3, CUint4(8, 4, 7, 1) },
			{ 4, CUint4(8, 4, 7, 7) },
			{ 0, CUint4(8, 4, 1, 1) },		// a damaged file: as 2D
			{ 9, CUint4(8, 4, 7, 7) },
		};
		for (const SCase &c : cases)
		{
			Set(desc.Get(), "Order", c.m_Order);
			EXPECT_EQ(desc->CellCounts(), c.m_Cells) << c.m_Order;
		}

		// Only Dimensions4 and Order are saved, whatever their values.
		const HBO::CClassDefinition	*def = desc->GetClassDefinition();
		// These three are views into Dimensions4, so saving them as well would store the same
		// counts twice. Order has to be saved beside it, as it decides how many of the four counts
		// apply.
		for (const char *name : { "Dimension", "Dimensions2", "Dimensions3" })
			EXPECT_NE(def->Field(CResourceDescriptor_Grid::FindFieldIndex(CStringView(name)))->Properties().m_Flags & HBO::FieldFlag_NoSave, 0u) << name;
		EXPECT_EQ(def->Field(CResourceDescriptor_Grid::FindFieldIndex(CStringView("Dimensions4")))->Properties().m_Flags & HBO::FieldFlag_NoSave, 0u);
		EXPECT_NE(def->Field(CResourceDescriptor_Grid::FindFieldIndex(CStringView("Order")))->Properties().m_Flags & HBO::FieldFlag_AlwaysSave, 0u);
	}

	TEST_F(GridDesc, EditsKeepStorageThatFitsAndReloadsZeroIt)
	{
		const PResourceDescriptor_Grid	desc = New<CResourceDescriptor_Grid>();
		ASSERT_NE(desc, nullptr);
		// At order 2 the two 7s are ignored: 8 * 4 = 32 cells of 16 bytes make the 512 bytes
		// expected below.
		Set(desc.Get(), "Dimensions4", CUint4(8, 4, 7, 7));
		Set(desc.Get(), "Order", 2u);
		Set(desc.Get(), "Type", 12u);		// float4
		ASSERT_TRUE(desc->Build());
		GridSD	*sd = GridOf(*desc);
		ASSERT_NE(sd, nullptr);
		EXPECT_EQ(sd->m_Dimensions, CUint4(8, 4, 1, 1));
		EXPECT_EQ(sd->m_DataSizeInBytes, 512u);
		Watch(desc.Get());

		// Scripts wrote cells; a type that fits keeps the very bytes, both ways.
		memset(sd->m_Data, 0xAB, sd->m_DataSizeInBytes);
		const void	*storage = sd->m_Data;
		// 32 floats need 128 bytes, which fit in the 512 already held, so the block stays. The
		// 0xAB pattern then shows that neither type change cleared or converted a byte.
		Set(desc.Get(), "Type", 9u);
		EXPECT_EQ(GridOf(*desc), sd);
		EXPECT_EQ(sd->m_ElementType, u32(BaseType_Float));
		EXPECT_EQ(sd->m_Data, storage);
		EXPECT_EQ(sd->m_DataSizeInBytes, 512u);		// the capacity held, not the need
		EXPECT_TRUE(Announced());
		Set(desc.Get(), "Type", 12u);
		EXPECT_EQ(sd->m_Data, storage);
		EXPECT_EQ(Bytes(*sd), std::vector<u8>(512, 0xAB));
		EXPECT_TRUE(Announced());

		// A load drops what scripts wrote: zero storage of exactly the need.
		ASSERT_TRUE(desc->Build());
		EXPECT_EQ(GridOf(*desc), sd);
		EXPECT_EQ(Bytes(*sd), std::vector<u8>(512, 0));
		EXPECT_FALSE(Announced());

		// A float4 grid of 4 cells (64 bytes) made 2D over (4, 4) needs 256
		// bytes: new zero storage replaces the old, contents dropped.
		Set(desc.Get(), "Dimensions4", CUint4(4, 4, 1, 1));
		Set(desc.Get(), "Order", 1u);
		// The build is needed to shrink the storage to 4 * 16 = 64 bytes. After the two edits
		// alone the old 512 bytes would still be held, and the return to 2D would fit without
		// replacing anything.
		ASSERT_TRUE(desc->Build());
		EXPECT_EQ(sd->m_DataSizeInBytes, 64u);
		memset(sd->m_Data, 0x11, 64);
		// 4 * 4 cells of 16 bytes are 256, more than the 64 held. Any pointer taken from m_Data
		// before such an edit must be read again.
		Set(desc.Get(), "Order", 2u);
		EXPECT_EQ(sd->m_DataSizeInBytes, 256u);
		EXPECT_EQ(Bytes(*sd), std::vector<u8>(256, 0));
		EXPECT_TRUE(Announced());

		// A separate descriptor: same shape and type, its own zero storage.
		const PParticleSamplerDescriptor_Grid_Default	separate = desc->NewDefaultDescriptor();
		ASSERT_NE(separate, nullptr);
		EXPECT_NE(separate.Get(), sd);
		EXPECT_EQ(separate->m_Dimensions, CUint4(4, 4, 1, 1));
		EXPECT_NE(separate->m_Data, sd->m_Data);
		EXPECT_EQ(Bytes(*separate), std::vector<u8>(256, 0));
	}

	TEST_F(GridDesc, SizesBeyondThirtyTwoBitsKeepNoStorage)
	{
		const PResourceDescriptor_Grid	desc = New<CResourceDescriptor_Grid>();
		ASSERT_NE(desc, nullptr);
		Set(desc.Get(), "Type", 9u);
		// m_HasData says whether type and counts describe at least one cell, m_Storage whether
		// memory is held for them. A grid too large to allocate has the first without the second,
		// so code must test m_Data before touching cells.
		struct SCase { u32 m_Order; CUint4 m_Counts; bool m_HasData; bool m_Storage; };
		// The third row is 2^64 cells, which is 0 even in 64 bits, so a plain 64-bit product would
		// take it for an empty grid. In the fourth, 0x3FFFFFF5 * 4 is 0xFFFFFFD4, and 47 more
		// gives 0x100000003, just past 32 bits. The last row shows that storage comes back after
		// the refusals.
		const SCase	cases[] =
		{
			{ 2, CUint4(65537, 65537, 1, 1), true, false },		// 2^32 + 2^17 + 1 cells: wraps to 131073 in 32 bits
			{ 2, CUint4(65536, 65536, 1, 1), true, false },		// 2^32 cells: 0 in 32 bits
			{ 4, CUint4(65536, 65536, 65536, 65536), true, false },
			{ 1, CUint4(0x3FFFFFF5u, 1, 1, 1), true, false },	// bytes fit, the 47 bytes of room do not
			{ 2, CUint4(16, 0, 1, 1), false, false },			// an empty axis
			{ 2, CUint4(16, 16, 1, 1), true, true },
		};
		for (const SCase &c : cases)
		{
			// As read from a file: the setter refuses a count below the minimum 1.
			desc->m_Dimensions4 = c.m_Counts;
			Set(desc.Get(), "Order", c.m_Order);
			// A build succeeds even when it ends up with no storage, so its result does not tell
			// whether there are cells to read.
			ASSERT_TRUE(desc->Build());
			const GridSD	*sd = GridOf(*desc);
			ASSERT_NE(sd, nullptr);
			EXPECT_EQ(sd->HasData(), c.m_HasData) << c.m_Counts.x();
			EXPECT_EQ(sd->m_Data != nullptr, c.m_Storage) << c.m_Counts.x();
			EXPECT_EQ(sd->m_DataSizeInBytes != 0, c.m_Storage) << c.m_Counts.x();
			if (sd->m_DataBuffer != nullptr)
			{
				// Catches a buffer sized from a wrapped product: 65537 * 65537 taken as 131073
				// cells would give a small block behind huge counts. The cast on the first factor
				// keeps this product itself in 64 bits.
				EXPECT_GE(u64(sd->m_DataBuffer->DataSize()), u64(c.m_Counts.x()) * c.m_Counts.y() * 4u);
			}
		}
		// No type, no data.
		GridSD	bare;
		bare.m_Dimensions = CUint4(1u);
		EXPECT_FALSE(bare.HasData());
		EXPECT_EQ(bare.m_Dimensions, CUint4(1u));
		EXPECT_EQ(GridSD().m_Dimensions, CUint4(0u));
	}

	TEST_F(GridDesc, EquivalenceComparesTheCountsInUse)
	{
		const PResourceDescriptor_Grid	a = New<CResourceDescriptor_Grid>();
		const PResourceDescriptor_Grid	b = New<CResourceDescriptor_Grid>();
		ASSERT_TRUE(a != nullptr && b != nullptr);
		// The z and w counts differ on purpose: at order 2 they are out of use and must not break
		// equivalence.
		Set(a.Get(), "Dimensions4", CUint4(8, 4, 2, 9));
		Set(b.Get(), "Dimensions4", CUint4(8, 4, 7, 7));
		Set(a.Get(), "Order", 2u);
		Set(b.Get(), "Order", 2u);
		EXPECT_TRUE(a->IsEquivalent(b.Get()));
		// With z at 1, order 3 gives (8, 4, 1, 1), the same cells as the 2D grid. Order therefore
		// has to be compared on its own and not through CellCounts().
		Set(b.Get(), "Dimensions4", CUint4(8, 4, 1, 1));
		Set(b.Get(), "Order", 3u);			// same cells, another order
		EXPECT_EQ(a->CellCounts(), b->CellCounts());
		EXPECT_FALSE(a->IsEquivalent(b.Get()));
		Set(b.Get(), "Order", 2u);
		Set(b.Get(), "Type", 10u);
		EXPECT_FALSE(a->IsEquivalent(b.Get()));
		const PResourceDescriptor_Audio	audio = New<CResourceDescriptor_Audio>();
		EXPECT_FALSE(a->IsEquivalent(audio.Get()));
	}

	// A runtime sampler bound to the resource reads the cells its default
	// descriptor holds, and keeps reading them through rebuilds in place;
	// a smaller rebuild keeps the block, whose cells past the new count stay
	// addressable.
	TEST_F(GridDesc, RuntimeSamplerReadsTheResourceCells)
	{
		const PResourceDescriptor_Grid	desc = New<CResourceDescriptor_Grid>();
		ASSERT_NE(desc, nullptr);
		Set(desc.Get(), "Dimensions4", CUint4(4, 3, 1, 1));
		Set(desc.Get(), "Order", 2u);
		Set(desc.Get(), "Type", 5u);		// int
		ASSERT_TRUE(desc->Build());
		const PParticleSamplerCPU_Grid	sampler = CParticleSamplerCPU_Grid::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0u);
		ASSERT_NE(sampler, nullptr);
		EXPECT_TRUE(sampler->HasNoOwnDescriptor());
		EXPECT_TRUE(sampler->NotifyResourceUsage());
		// The sampler holds no descriptor of its own and points at the resource's, which is why
		// edits to the resource reach it without binding again.
		EXPECT_EQ(sampler->SamplerDescriptor(), desc->m_SamplerDescriptor.Get());
		GridSD	*sd = GridOf(*desc);
		ASSERT_NE(sd, nullptr);
		// Each cell holds ten times its index, so a value read back tells which cell it came from.
		for (s32 i = 0; i < 12; ++i)
			static_cast<s32*>(sd->m_Data)[i] = i * 10;

		CInt4	dims(0);
		sampler->Dimensions(nullptr, SParticleEvaluationBuffer(&dims, 1, 16, BaseType_Int4));
		EXPECT_EQ(dims, CInt4(4, 3, 1, 1));
		// 9 and 11 lie inside the 12 cells; 12 is one past the end and is read as the last cell,
		// 11, hence 110 twice.
		const s32	indices[3] = { 9, 11, 12 };
		s32			out[3] = { -1, -1, -1 };
		sampler->Read(nullptr, SParticleEvaluationBuffer(out, 3, 4, BaseType_Int), TStridedMemoryView<const s32>(indices, 3));
		EXPECT_EQ(std::vector<s32>(out, out + 3), (std::vector<s32>{ 90, 110, 110 }));

		// 2 * 3 ints need 24 bytes, so the 48-byte block stays. Reads are limited by the block and
		// not by the new count: 9 still gives 90, and 12 still ends at cell 11, not at cell 5.
		Set(desc.Get(), "Dimensions4", CUint4(2, 3, 1, 1));
		EXPECT_EQ(GridOf(*desc), sd);
		EXPECT_EQ(sd->m_DataSizeInBytes, 48u);
		sampler->Dimensions(nullptr, SParticleEvaluationBuffer(&dims, 1, 16, BaseType_Int4));
		EXPECT_EQ(dims, CInt4(2, 3, 1, 1));
		sampler->Read(nullptr, SParticleEvaluationBuffer(out, 3, 4, BaseType_Int), TStridedMemoryView<const s32>(indices, 3));
		EXPECT_EQ(std::vector<s32>(out, out + 3), (std::vector<s32>{ 90, 110, 110 }));
		// The footprint is the sampler object alone; the cells belong to the resource and are not
		// counted here.
		EXPECT_EQ(sampler->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Grid));
	}
}
