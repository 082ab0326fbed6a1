// Fuzz entry over the outside input this library reads: atlas text
// (CRectangleList::_ParseAtlasText) and the skeleton chunk of baked meshes
// (CSkeleton::ReadFromStream, from a frame id and from an axis system).
//
// Built as a libFuzzer target with clang. With other compilers a small
// deterministic driver (main below) feeds the entry random bytes, every
// truncation of valid inputs and bit-flipped valid inputs; the sanitizer
// preset catches any overread, overrun or leak.
#include "qw_fuzz_boot.h"
#include "ge_rectangle_list.h"
#include "ge_skeleton.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	TArray<CString>	&StringTable()
	{
		static TArray<CString>	table;
		if (table.Empty())
		{
			for (const char *name : { "root", "spine", "arm", "hand" })
				table.PushBack(CString(name));
		}
		return table;
	}

#ifndef QW_LIBFUZZER
	// A skeleton chunk that reads: a root with five children (heap child list).
	std::vector<u8>	ValidSkeletonChunk()
	{
		std::vector<CSkeleton::SBone>	bones(6);
		for (u32 i = 0; i < 6; ++i)
		{
			bones[i].m_Name = StringTable()[i % 4];
			bones[i].m_ParentIndex = i == 0 ? kInvalidIndex : 0;
			bones[i].m_Translation = CFloat3(float(i), 1.0f, -2.0f);
			bones[i].m_Rotation = CQuaternion(0.0f, 0.0f, 0.6f, 0.8f);
			bones[i].m_IsSkinningBone = u8(i & 1);
			if (i == 0)
				for (u32 c = 1; c < 6; ++c)
					bones[0].m_Children.PushBack(c);
		}
		PSkeleton				skeleton = CSkeleton::Create(TMemoryView<const CSkeleton::SBone>(bones.data(), 6), Right_Handed_Y_Up);
		CDynamicMemoryStream	out;
		if (skeleton == nullptr || !skeleton->WriteToStream(out, StringTable().View()))
			return std::vector<u8>();
		return std::vector<u8>(out.Data(), out.Data() + out.Tell());
	}

	const char	kValidAtlas[] =
		"# atlas\n"
		"0.000,\t0.000,\t0.500,\t0.500\t|\t 0.100000,0.100000,\t 0.400000,0.100000,\t 0.400000,0.400000\t|\t 0.100000,0.200000,\t 0.300000,0.200000,\t 0.300000,-0.300000\n"
		"0.500,\t0.500,\t1.000,\t1.000\t|\t 0.600000,0.600000,\t 0.900000,0.600000,\t 0.900000,0.900000\t|\t 0.600000,0.700000,\t 0.800000,0.700000,\t 0.800000,0.800000\r\n"
		"1,1,0.5,0.5 | 1.#INF,0, -1e3,2, inf,3 | 0,0, 0,0, 0,0,\n";
#endif
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	const u32	n = u32(size);

	CRectangleList	list;
	CMessageStream	messages;
	CRectangleList::_ParseAtlasText(CStringView(reinterpret_cast<const char*>(data), n), list, messages);
	// Whatever was accepted is consistent.
	if (list.RawData().Count() != 0 && list.RawData()[0] != list.RectangleCount())
		__builtin_trap();

	{
		CConstMemoryStream	stream(data, n);
		PSkeleton			s = CSkeleton::ReadFromStream(stream, StringTable().View(), Right_Handed_Y_Up, Right_Handed_Z_Up);
		if (s != nullptr && (s->BindMatrices().Count() != s->BoneCount() || s->InverseBindMatrices().Count() != s->BoneCount()))
			__builtin_trap();
	}
	{
		CConstMemoryStream	stream(data, n);
		PSkeleton			s = CSkeleton::ReadFromStream(stream, StringTable().View(), SAxisSystem(Axis_Forward, Axis_Left, Axis_Down), Left_Handed_Y_Up);
		if (s != nullptr)
		{
			CDynamicMemoryStream	out;
			s->WriteToStream(out, StringTable().View());
		}
	}
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
// Arguments: folders of seed files, mutated like the built-in valid inputs.
int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::mt19937		rng(24);
	std::vector<u8>		input;
	u64					runs = 0;

	// Random bytes, some shaped like a skeleton header or atlas text.
	for (u32 i = 0; i < 20000; ++i)
	{
		input.resize(1 + rng() % 400);
		for (u8 &b : input)
			b = u8(rng());
		if (i % 3 == 0)
		{
			input[0] = 1;
			if (input.size() > 3)
				input[3] = 0;
		}
		else if (i % 3 == 1)
		{
			static const char	alphabet[] = "0123456789.,|# \t\r\n-eE+infINF";
			for (u8 &b : input)
				b = u8(alphabet[rng() % (sizeof(alphabet) - 1)]);
		}
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}

	// Valid inputs: every truncation, and bit flips.
	const std::vector<u8>	skeleton = ValidSkeletonChunk();
	if (skeleton.empty())
		return 1;
	std::vector<std::vector<u8>>	valid;
	valid.push_back(skeleton);
	valid.push_back(std::vector<u8>(kValidAtlas, kValidAtlas + sizeof(kValidAtlas) - 1));
	QwFuzz::AppendSeedFiles(valid, argc, argv);
	runs += QwFuzz::RunTruncationsAndBitFlips(valid, rng, 5000);
	printf("%llu inputs from %u seeds read without fault\n", (unsigned long long)runs, unsigned(valid.size()));
	StringTable().Clean();
	Kernel::Shutdown();
	return 0;
}
#endif
