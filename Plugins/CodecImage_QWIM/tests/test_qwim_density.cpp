// Density lookup payloads: the three packings, empty tables, tree links in
// both widths, refused tables, and whole lookups through the container in
// every algorithm and packing, drawing the same cells as the built ones.
#include "qwim_test.h"
#include "qwim_density.h"

#include "mt_array_conversions.h"
#include "mt_half_float_bulk.h"

#include <functional>
#include <limits>
#include <random>

using namespace QwQwimTest;

namespace
{
	// The alias gives these tests their own suite name, since TEST_F uses the name of the fixture
	// as written.
	typedef QwimFixture	QwimDensity;

	// Gives the bytes of one table alone, without the file around it. The write is checked with
	// EXPECT because ASSERT cannot be used in a function that returns a value; tests of refused
	// writes call QWIM::WriteTable themselves.
	template<typename T>
	Bytes	WriteTableBytes(const T &table)
	{
		CDynamicMemoryStream	stream;
		EXPECT_TRUE(QWIM::WriteTable(stream, table));
		return Bytes(stream.Data(), stream.Data() + stream.Tell());
	}

	// Hands the reader the exact number of bytes as its limit and returns its verdict unchecked,
	// so the same helper serves the round trips and the refusals.
	template<typename T>
	bool	ReadTableBytes(const Bytes &bytes, T &table)
	{
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return QWIM::ReadTable(stream, bytes.size(), table);
	}

	// The value a packing gives back for v.
	float	Packed(float v, u32 packing)
	{
		// Goes through a half and back with the bulk conversions, so the callers can compare for
		// exact equality instead of within a tolerance.
		if (packing == ProbabilityStorage_F16)
		{
			u16		h;
			float	f;
			HalfFloat::Bulk::FromFloats(&v, &h, 1);
			HalfFloat::Bulk::ToFloats(&h, &f, 1);
			return f;
		}
		// The round trip is not symmetric: 0.5 becomes byte 128, which reads back as about
		// 0.50196, while 1.0 becomes 255 and reads back as 1.0.
		if (packing == ProbabilityStorage_U8)
		{
			u8		b;
			float	f;
			SIMD::FloatToUnorm8(&v, &b, 1);
			SIMD::Unorm8ToFloat(&b, &f, 1);
			return f;
		}
		return v;
	}

	// A balanced tree of `count` nodes in pre-order, random values.
	void	MakeTree(SDensityTable &table, u32 count, u32 storage, u32 seed)
	{
		std::mt19937	rng(seed);
		std::uniform_real_distribution<float>	u(0.0f, 1.0f);
		// The raw block is handed to the table by Swap() at the end, so it is not freed here.
		SDensityCut	*items = static_cast<SDensityCut*>(Mem::_RawAlloc(u64(count) * sizeof(SDensityCut), 16));
		// (first node, size) of the subtrees still to lay out.
		std::vector<std::pair<u32, u32>>	todo = { { 0, count } };
		while (!todo.empty())
		{
			// Copied out before pop_back(), which ends the life of the element.
			const auto	[at, size] = todo.back();
			todo.pop_back();
			// One node is the root and the rest is split in two, the odd one going right. A size
			// of 20 gives 9 on the left and 10 on the right; a size of 2 gives a node with a right
			// child and no left one.
			const u32	left = (size - 1) / 2;
			const u32	right = size - 1 - left;
			SDensityCut	&cut = items[at];
			// In pre-order the left child is the next node, so a single bit tells that it exists.
			// The right child lies 1 + left nodes further on, counted in 32-bit words at five per
			// node: for a root of 20 nodes that is 10 nodes, stored as 50.
			cut.m_Links = (left != 0 ? kDensityLeftLink : 0u) | (right != 0 ? (1 + left) * 5 : 0u);
			// Both signs occur, so a packing that lost the sign would be noticed.
			cut.m_Split = (rng() & 1) != 0 ? -u(rng) : u(rng);
			cut.m_Middle = u(rng);
			// Nodes 0, 7, 14 and so on get a first scale of 0, which reaches the special case in
			// SecondScaleOf(). The others lie from 0.5 to 4.5.
			cut.m_LowerScale = at % 7 == 0 ? 0.0f : 0.5f + 4.0f * u(rng);
			cut.m_UpperScale = 1.0f;
			if (left != 0)
				todo.push_back({ at + 1, left });
			if (right != 0)
				todo.push_back({ at + 1 + left, right });
		}
		u32	capacity = count;
		table.Swap(64, 32, items, count, capacity, 12.5f);
		// The nodes stay full floats in memory; the mode only tells the writer how to pack them.
		table.m_StorageMode = storage;
	}

	// Rebuilds the second scale from the first so that 0.5 / first and 0.5 / second add up to 1. A
	// first scale of 2 leaves 0.75 and gives about 0.667; a first scale of 0 counts as no share
	// and gives 0.5. At 0.5 nothing is left, and the result is 0 rather than a division by zero.
	float	SecondScaleOf(float first)
	{
		if (first == 0.0f)
			return 0.5f;
		const float	rest = 1.0f - 0.5f / first;
		return rest > 0.000001f ? 0.5f / rest : 0.0f;
	}

	// Every value of `loaded` is what the packing of `built` gives back.
	void	ExpectPacked(const CProbabilityFunction1D &built, const CProbabilityFunction1D &loaded, u32 packing, const char *what)
	{
		// A table whose total is 0 is stored without entries, so it comes back with a count of 0
		// even if the built one had some.
		ASSERT_EQ(loaded.Count(), built.Total() != 0.0f ? built.Count() : 0u) << what;
		EXPECT_EQ(loaded.StorageMode(), packing) << what;
		EXPECT_EQ(loaded.Total(), built.Count() != 0 ? built.Total() : 0.0f) << what;
		for (u32 i = 0; i < loaded.Count(); ++i)
			ASSERT_EQ(loaded.Data()[i], Packed(built.Data()[i], packing)) << what << " entry " << i;
	}

	// The overload for alias tables: the probability goes through the packing, but the alias is an
	// index and must come back exactly.
	void	ExpectPacked(const CProbabilityFunction1D_O1 &built, const CProbabilityFunction1D_O1 &loaded, u32 packing, const char *what)
	{
		ASSERT_EQ(loaded.Count(), built.Total() != 0.0f ? built.Count() : 0u) << what;
		EXPECT_EQ(loaded.StorageMode(), packing) << what;
		EXPECT_EQ(loaded.Uniform(), built.Uniform()) << what;
		for (u32 i = 0; i < loaded.Count(); ++i)
		{
			ASSERT_EQ(loaded.Entries()[i].m_Probability, Packed(built.Entries()[i].m_Probability, packing)) << what << " entry " << i;
			ASSERT_EQ(loaded.Entries()[i].m_Alias, built.Entries()[i].m_Alias) << what << " entry " << i;
		}
	}

	// Works for both kinds of grid, since the ExpectPacked overload follows from the type of the
	// marginal and rows. An ASSERT failing in here leaves this helper only, and the calling test
	// goes on.
	template<typename TGrid>
	void	ExpectGridPacked(const TGrid &built, const TGrid &loaded, u32 packing, const char *what)
	{
		EXPECT_EQ(loaded.Width(), built.Width()) << what;
		EXPECT_EQ(loaded.Height(), built.Height()) << what;
		EXPECT_EQ(loaded.Total(), built.Total()) << what;
		EXPECT_EQ(loaded.Uniform(), built.Uniform()) << what;
		ExpectPacked(built.Marginal(), loaded.Marginal(), packing, what);
		ASSERT_EQ(loaded.Rows().Count(), built.Rows().Count()) << what << ": the repeated last row is rebuilt";
		for (u32 i = 0; i < built.Rows().Count(); ++i)
			ExpectPacked(built.Rows()[i], loaded.Rows()[i], packing, what);
	}

	void	ExpectTreePacked(const SDensityTable &built, const SDensityTable &loaded, u32 packing)
	{
		ASSERT_EQ(loaded.m_Count, built.m_Count);
		EXPECT_EQ(loaded.m_Width, built.m_Width);
		EXPECT_EQ(loaded.m_Total, built.m_Total);
		for (u32 i = 0; i < built.m_Count; ++i)
		{
			const SDensityCut	&a = built.m_Items[i];
			const SDensityCut	&b = loaded.m_Items[i];
			ASSERT_EQ(b.m_Links, a.m_Links) << i;
			ASSERT_EQ(b.m_Split, Packed(a.m_Split, packing)) << i;
			ASSERT_EQ(b.m_Middle, Packed(a.m_Middle, packing)) << i;
			ASSERT_EQ(b.m_LowerScale, Packed(a.m_LowerScale, packing)) << i;
			// Packed trees do not store the second scale. It is expected to follow from the loaded
			// first scale, already rounded, and not from the built one, so MakeTree's 1.0 is not
			// what comes back.
			ASSERT_EQ(b.m_UpperScale, packing == ProbabilityStorage_F32 ? a.m_UpperScale : SecondScaleOf(b.m_LowerScale)) << i;
		}
	}
}

TEST(QwimPayloads, BytesStoreTimes256AndReadBackOver255)
{
	CProbabilityFunction2D	table;
	ASSERT_TRUE(table.SetupUniform(2, 1, 1.0f));		// a row of 0, 0.5, 1.0
	table.SetStorageMode(ProbabilityStorage_U8);
	const Bytes	bytes = WriteTableBytes(table);
	ASSERT_EQ(bytes.size(), QWIM::TableSize(table));
	// The grid's head takes 12 bytes, then come the marginal with a head of 8 and 2 entries, and
	// the row with a head of 8 and 3 entries: 31 bytes. A table over n cells has n + 1 entries.
	ASSERT_EQ(bytes.size(), 12u + (8 + 2) + (8 + 3));
	EXPECT_EQ(bytes[12 + 4], 5u) << "the marginal's flags: uniform, packing U8";
	// The marginal's entries start at 12 + 8 = 20 and the row's at 22 + 8 = 30. A value of 0.5
	// times 256 is 128; 1.0 would give 256 and is held at 255.
	EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 22), (Bytes{ 0, 255 }));
	EXPECT_EQ(Bytes(bytes.begin() + 30, bytes.end()), (Bytes{ 0, 128, 255 }));
	CProbabilityFunction2D	loaded;
	ASSERT_TRUE(ReadTableBytes(bytes, loaded));
	const float	*row = loaded.Rows()[0].Data();
	EXPECT_EQ(row[1], 128.0f * 0.003921569f);
	EXPECT_EQ(row[2], 1.0f);
	EXPECT_EQ(loaded.Rows()[1].Data()[1], row[1]) << "the repeated last row";
}

TEST(QwimPayloads, AnEmptyRowIsItsHeadAlone)
{
	// The upper row has no weight at all, so it gets no entries, while the lower one has weights 1
	// and 3.
	const float	weights[4] = { 0, 0, 1, 3 };
	for (u32 packing : { 0u, 1u, 2u })
	{
		CProbabilityFunction2D	table;
		SLinearImportanceFunctor	functor(weights);
		ASSERT_TRUE(table.Setup(2, 2, &functor, 1.0f, 0.0f));
		table.SetStorageMode(packing);
		ASSERT_EQ(table.Rows()[0].Count(), 0u);
		const u32	entry = packing == 0 ? 4 : packing == 1 ? 2 : 1;
		const Bytes	bytes = WriteTableBytes(table);
		// With halves this is 12 + 14 + 8 + 14 = 48 bytes; the lone 8 is the empty row's head.
		EXPECT_EQ(bytes.size(), 12u + (8 + 3 * entry) + 8 + (8 + 3 * entry)) << packing;
		EXPECT_EQ(bytes.size(), QWIM::TableSize(table)) << packing;
		CProbabilityFunction2D	loaded;
		ASSERT_TRUE(ReadTableBytes(bytes, loaded));
		ExpectGridPacked(table, loaded, packing, "grid");
		// The same for an alias table.
		CProbabilityFunction2D_O1	alias;
		SLinearWeights	next = { weights };
		ASSERT_TRUE(alias.Setup(2, 2, next.Callback()));
		alias.SetStorageMode(packing);
		const Bytes	aliasBytes = WriteTableBytes(alias);
		// An alias table has one element per cell, without the extra entry, and its element holds
		// an index beside the probability: 4 + 4, 2 + 2 or 1 + 2 bytes.
		const u32	element = packing == 0 ? 8 : packing == 1 ? 4 : 3;
		EXPECT_EQ(aliasBytes.size(), 12u + (8 + 2 * element) + 8 + (8 + 2 * element)) << packing;
		EXPECT_EQ(aliasBytes.size(), QWIM::TableSize(alias)) << packing;
		CProbabilityFunction2D_O1	aliasLoaded;
		ASSERT_TRUE(ReadTableBytes(aliasBytes, aliasLoaded));
		ExpectGridPacked(alias, aliasLoaded, packing, "alias grid");
	}
}

TEST(QwimPayloads, TreeLinksTakeSixteenBitsUpTo32767Nodes)
{
	struct SCase { u32 m_Count; u32 m_Storage; u32 m_NodeBytes; };
	// 32767 and 32768 stand on the two sides of the switch. A packed node takes 8 bytes with short
	// links and 10 with long ones, so the step costs two bytes per node: 262152 bytes in all
	// against 327696. Full floats take 20 bytes a node.
	const SCase	cases[] = { { 40000, 1, 10 }, { 30000, 1, 8 }, { 32767, 1, 8 }, { 32768, 1, 10 }, { 300, 0, 20 } };
	for (const SCase &c : cases)
	{
		SDensityTable	tree;
		MakeTree(tree, c.m_Count, c.m_Storage, c.m_Count);
		const Bytes	bytes = WriteTableBytes(tree);
		EXPECT_EQ(bytes.size(), 16u + u64(c.m_Count) * c.m_NodeBytes) << c.m_Count;
		EXPECT_EQ(bytes.size(), QWIM::TableSize(tree)) << c.m_Count;
		SDensityTable	loaded;
		ASSERT_TRUE(ReadTableBytes(bytes, loaded)) << c.m_Count;
		ExpectTreePacked(tree, loaded, c.m_Storage);
		EXPECT_EQ(loaded.m_Items[0].m_UpperScale, c.m_Storage == 1 ? 0.5f : 1.0f) << "node 0 has a first scale of 0";
		EXPECT_EQ(loaded.m_StorageMode, c.m_Storage);
	}
	// A tree of no node, in either packing: its head alone.
	for (u32 storage : { 0u, 1u })
	{
		SDensityTable	none;
		SDensityCut		*items = nullptr;
		u32				count = 0, capacity = 0;
		// Null items with a count of 0 still carry a width, a height and a total, which the head
		// must bring back.
		none.Swap(8, 4, items, count, capacity, 2.0f);
		none.m_StorageMode = storage;
		const Bytes	bytes = WriteTableBytes(none);
		EXPECT_EQ(bytes.size(), 16u);
		SDensityTable	loaded;
		ASSERT_TRUE(ReadTableBytes(bytes, loaded));
		EXPECT_EQ(loaded.m_Count, 0u);
		EXPECT_EQ(loaded.m_Width, 8u);
	}
	SDensityTable	bytesTree;
	MakeTree(bytesTree, 10, ProbabilityStorage_U8, 1);
	CDynamicMemoryStream	stream;
	// Refused by the writer itself, so no file can come to hold such a tree.
	EXPECT_FALSE(QWIM::WriteTable(stream, bytesTree)) << "trees have no byte packing";
}

TEST(QwimPayloads, HostileTablesAreRefused)
{
	CProbabilityFunction2D	grid;
	ASSERT_TRUE(grid.SetupUniform(3, 2, 1.0f));
	const Bytes	gridBytes = WriteTableBytes(grid);
	CProbabilityFunction2D_O1	alias;
	ASSERT_TRUE(alias.SetupUniform(3, 2, 1.0f));
	const Bytes	aliasBytes = WriteTableBytes(alias);
	SDensityTable	tree;
	MakeTree(tree, 20, ProbabilityStorage_F32, 3);
	const Bytes	treeBytes = WriteTableBytes(tree);
	const float	nan = std::numeric_limits<float>::quiet_NaN();
	// m_Base does double duty: it gives the valid bytes to start from, and its address tells the
	// loop below which type of table to read.
	struct SCase { const char *m_Name; const Bytes *m_Base; std::function<void (Bytes &)> m_Edit; };
	// In a grid the width is at 0, the height at 2, the total at 4 and the marginal's head at 12,
	// with its entries from 20. A tree has its count at 8, its packing at 12 and 20-byte nodes
	// from 16. So the edit at 16 + 19 * 20 gives the last of 20 nodes a link of 5, one node past
	// the end, and adding 1 to the root's link of 50 breaks the multiple of five.
	const SCase	cases[] =
	{
		{ "width 0", &gridBytes, [](Bytes &b) { b[0] = 0; } },
		{ "height 0", &gridBytes, [](Bytes &b) { b[2] = 0; } },
		{ "taller than the bytes", &gridBytes, [](Bytes &b) { b[2] = 0xFF; b[3] = 0xFF; } },
		{ "NaN total", &gridBytes, [&](Bytes &b) { memcpy(&b[4], &nan, 4); } },
		{ "NaN entry", &gridBytes, [&](Bytes &b) { memcpy(&b[12 + 8 + 4], &nan, 4); } },
		{ "packing 6", &gridBytes, [](Bytes &b) { b[12 + 4] = 6; } },
		{ "cut", &gridBytes, [](Bytes &b) { b.pop_back(); } },
		{ "alias past its table", &aliasBytes, [](Bytes &b) { Store32(b, 12 + 8 + 4, 2); } },
		{ "tree width 0", &treeBytes, [](Bytes &b) { b[0] = 0; b[1] = 0; } },
		{ "tree packing U8", &treeBytes, [](Bytes &b) { b[12] = 4; } },
		{ "tree count past the bytes", &treeBytes, [](Bytes &b) { Store32(b, 8, 0xFFFFFFFFu); } },
		{ "link past the tree", &treeBytes, [](Bytes &b) { Store32(b, 16 + 19 * 20, 5); } },
		{ "link not a whole node", &treeBytes, [](Bytes &b) { Store32(b, 16, Load32(b, 16) + 1); } },
		{ "unknown link bits", &treeBytes, [](Bytes &b) { Store32(b, 16, Load32(b, 16) | 0x40000000u); } },
		{ "NaN scale", &treeBytes, [&](Bytes &b) { memcpy(&b[16 + 12], &nan, 4); } },
	};
	for (const SCase &c : cases)
	{
		// A fresh copy per case, so that a refusal is caused by one edit alone.
		Bytes	bytes = *c.m_Base;
		c.m_Edit(bytes);
		bool	read;
		if (c.m_Base == &gridBytes)
		{
			CProbabilityFunction2D	t;
			read = ReadTableBytes(bytes, t);
			EXPECT_EQ(t.Width(), 0u) << c.m_Name << ": a failed read leaves the table empty";
		}
		else if (c.m_Base == &aliasBytes)
		{
			CProbabilityFunction2D_O1	t;
			read = ReadTableBytes(bytes, t);
		}
		else
		{
			SDensityTable	t;
			read = ReadTableBytes(bytes, t);
		}
		EXPECT_FALSE(read) << c.m_Name;
	}
	// Depth: a chain of 65 nodes reaches level 64, one of 66 goes deeper.
	for (u32 count : { 65u, 66u })
	{
		SDensityCut	*items = static_cast<SDensityCut*>(Mem::_RawAlloc(count * sizeof(SDensityCut), 16));
		// Each node but the last has only a left child, so the depth is the count less one. This
		// limit is tested on the writer: 65 nodes pass and 66 are refused.
		for (u32 i = 0; i < count; ++i)
			items[i] = SDensityCut{ i + 1 < count ? kDensityLeftLink : 0u, 0.5f, 0.5f, 1.0f, 1.0f };
		SDensityTable	chain;
		u32	n = count, capacity = count;
		chain.Swap(8, 8, items, n, capacity, 1.0f);
		CDynamicMemoryStream	stream;
		EXPECT_EQ(QWIM::WriteTable(stream, chain), count == 65) << count;
	}
}

TEST_F(QwimDensity, LookupsRoundTripInEveryAlgorithmAndPacking)
{
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(16, 12, 1));
	const char		*names[3] = { "F32", "F16", "U8" };
	for (u32 algorithm : { 0u, 1u })
	{
		CImageDensityData	lookups[3];
		// Three sub-rectangles per lookup, and a seed that changes with the packing so that the
		// three lookups do not hold the same numbers.
		for (u32 packing = 0; packing < 3; ++packing)
			BuildLookup(lookups[packing], names[packing], 16, 12, algorithm, packing, 3, 20 + packing);
		const TMemoryView<const CImageDensityData>	view(lookups, 3);
		SImageSaveRange	range;
		range.m_Densities = &view;
		const Bytes		bytes = SavedBytes(*image, range);
		// Set after the save on purpose. The save takes format 0 as the image's own, while the
		// estimate needs a real format and would answer 0.
		range.m_Format = CImage::Format_BGRA8;
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), bytes.size()) << "the size function is the bytes written";
		std::vector<std::string>	texts;
		const PImage	loaded = LoadBytes(bytes, &texts);
		ASSERT_NE(loaded, nullptr) << ::testing::PrintToString(texts);
		ASSERT_EQ(loaded->m_DensityRecords->m_Records.Count(), 3u);
		for (u32 packing = 0; packing < 3; ++packing)
		{
			const CImageDensityData	&built = lookups[packing];
			const CImageDensityData	&back = loaded->m_DensityRecords->m_Records[packing];
			SCOPED_TRACE(std::string("algorithm ") + std::to_string(algorithm) + ", " + names[packing]);
			EXPECT_EQ(back.m_Name, built.m_Name);
			EXPECT_EQ(back.m_Size, built.m_Size);
			EXPECT_TRUE(back.IsSizeConsistent());
			// The alias tables are built and stored under both algorithms; the lattice and the
			// tree below exclude each other, and the one not chosen must come back empty.
			ExpectGridPacked(built.m_PDF_O1, back.m_PDF_O1, packing, "O1");
			ASSERT_EQ(back.m_SubPDFs_O1.Count(), 3u);
			for (u32 i = 0; i < 3; ++i)
				ExpectGridPacked(built.m_SubPDFs_O1[i], back.m_SubPDFs_O1[i], packing, "O1 sub-rectangle");
			if (algorithm == 0)
			{
				ExpectGridPacked(built.m_PDF, back.m_PDF, packing, "lattice");
				ASSERT_EQ(back.m_SubPDFs.Count(), 3u);
				for (u32 i = 0; i < 3; ++i)
					ExpectGridPacked(built.m_SubPDFs[i], back.m_SubPDFs[i], packing, "lattice sub-rectangle");
				EXPECT_EQ(back.m_Table.m_Count, 0u);
			}
			else
			{
				// Trees asked for bytes were stored as halves.
				const u32	treePacking = packing == 2 ? 1 : packing;
				ExpectTreePacked(built.m_Table, back.m_Table, treePacking);
				ASSERT_EQ(back.m_SubTables.Count(), 3u);
				for (u32 i = 0; i < 3; ++i)
					ExpectTreePacked(built.m_SubTables[i], back.m_SubTables[i], treePacking);
				EXPECT_EQ(back.m_PDF.Width(), 0u);
			}
			// Halves and bytes round the probabilities, so a draw near a border may fall into the
			// neighbouring cell. Only full floats promise identical draws.
			if (packing != 0)
				continue;
			// Stored as built: every draw lands in the same cell.
			std::mt19937	rng(algorithm);
			std::uniform_real_distribution<float>	u(0.0f, 1.0f);
			for (u32 d = 0; d < 10000; ++d)
			{
				const float	r[4] = { u(rng), u(rng), u(rng), u(rng) };
				// The two pairs start out different, so they can agree only if Sample() has really
				// written them.
				u32	x0 = 0, y0 = 0, x1 = 1, y1 = 1;
				ASSERT_EQ(built.m_PDF_O1.Sample(r[0], r[1], r[2], r[3], x0, y0), back.m_PDF_O1.Sample(r[0], r[1], r[2], r[3], x1, y1));
				ASSERT_EQ(CUint2(x0, y0), CUint2(x1, y1)) << "draw " << d;
				// The draws take the three sub-rectangles in turn: draw 4 uses number 1.
				const CProbabilityFunction2D_O1	&subBuilt = built.m_SubPDFs_O1[d % 3];
				const CProbabilityFunction2D_O1	&subBack = back.m_SubPDFs_O1[d % 3];
				ASSERT_EQ(subBuilt.Sample(r[0], r[1], r[2], r[3], x0, y0), subBack.Sample(r[0], r[1], r[2], r[3], x1, y1));
				ASSERT_EQ(CUint2(x0, y0), CUint2(x1, y1)) << "sub-rectangle draw " << d;
				if (algorithm == 0)
				{
					ASSERT_EQ(built.m_PDF.Sample(r[0], r[1], x0, y0), back.m_PDF.Sample(r[0], r[1], x1, y1));
					ASSERT_EQ(CUint2(x0, y0), CUint2(x1, y1)) << "lattice draw " << d;
				}
			}
		}
	}
}

TEST_F(QwimDensity, AByteTreeFailsTheSave)
{
	const PImage	image = MakeImage(CImage::Format_Lum8, CUint3(8, 8, 1));
	CImageDensityData	lookup;
	BuildLookup(lookup, "t", 8, 8, 1, 1, 0, 30);
	// Forced after the build, because a build asked for bytes stores its trees as halves and would
	// never reach the writer's refusal.
	lookup.m_Table.m_StorageMode = ProbabilityStorage_U8;
	const TMemoryView<const CImageDensityData>	view(&lookup, 1);
	SImageSaveRange	range;
	range.m_Densities = &view;
	std::vector<std::string>	texts;
	EXPECT_FALSE(Save(*image, Path("tree.qwim"), range, &texts));
	// The refusal of the table surfaces as a general write failure. In the expected text the /
	// binds tighter than the +, so the path is joined first and then quoted.
	EXPECT_EQ(texts, std::vector<std::string>{ "QWIM writer: Failed writing to file \"" + m_Dir / "tree.qwim" + "\"" });
}
