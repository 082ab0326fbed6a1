// A script calling maths functions, compiled end to end and run in the CPU
// VM through the registered bindings: every call links
// by its table name, and the VM's slots give each lane the bits of the
// function called directly over the same columns.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_scripts_cpu_maths.h"
#include "ps_scripts_maths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	struct SColumn
	{
		// Counted in 4-byte units: int columns keep their raw bits in the float storage.
		u32					m_Floats;		// per lane
		std::vector<float>	m_Data;
	};

	class CPUMathsVM : public CScriptsGroupsFixture
	{
	protected:
		// A failed ASSERT here makes the test framework skip the test body, so the tests can rely
		// on a started VM and a declared script interface.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when the particles library's start-up found the table.
			ParticleScript::CPU::RegisterMathsFunctions();
			// The column maps of the tests use these same names, and each column's width must
			// match the type declared here.
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Maths, &DeclareMathsBuiltins } },
								 { { "inV", BaseType_Float3 }, { "inQ", BaseType_Quaternion }, { "inC", BaseType_Float4 }, { "inI", BaseType_Int },
								   { "outV", BaseType_Float3 }, { "outQ", BaseType_Quaternion }, { "outC", BaseType_Float4 }, { "outI", BaseType_Int },
								   { "outF", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult) << m_S.MessageText();
		}

		// Compiles, links and runs `text` over `count` lanes of packed columns.
		bool	Run(const char *text, u32 count, std::map<std::string, SColumn> &columns, std::string &failure)
		{
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			// Inputs and outputs are bound alike, and the results are read back from the same
			// vectors after the run.
			for (auto &column : columns)
				bindings.Column(column.first, column.second.m_Data, column.second.m_Floats, count);
			return bindings.Run(*program, count, failure);
		}

		// Receives the link names of the calls when Run builds the program.
		std::vector<std::string>	m_Keys;
	};
}

TEST_F(CPUMathsVM, CallsLinkByTheirTableNamesAndGiveTheDirectBits)
{
	constexpr u32	kCount = 37;
	std::map<std::string, SColumn>	columns = { { "inV", { 3, {} } }, { "inQ", { 4, {} } }, { "inC", { 4, {} } }, { "inI", { 1, {} } },
												{ "outV", { 3, {} } }, { "outQ", { 4, {} } }, { "outC", { 4, {} } }, { "outI", { 1, {} } }, { "outF", { 1, {} } } };
	u32	s = 0x1234567u;
	// Outputs get random contents too, so a column the script failed to write would not match the
	// direct result.
	for (auto &c : columns)
	{
		c.second.m_Data.resize(kCount * c.second.m_Floats);
		for (float &f : c.second.m_Data)
		{
			s = s * 1664525u + 1013904223u;
			// s >> 8 has 24 bits, which a float holds exactly, so the values cover [-1, 1): 0
			// gives -1 and 8388608 gives 0.
			f = float(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
		}
	}
	for (u32 i = 0; i < kCount; ++i)
	{
		// Replaces the random floats of inI with integer patterns. The copy keeps the bits, where
		// an assignment would convert the number. The first is negative, so the script's shift by
		// 3 meets a sign bit.
		const s32	bits = s32(0x9E3779B9u * (i + 1));
		memcpy(&columns["inI"].m_Data[i], &bits, 4);
	}
	// Taken before the run, so the direct calls below read the original inputs whatever the VM
	// does to its columns.
	const std::map<std::string, SColumn>	inputs = columns;
	std::string	failure;
	ASSERT_TRUE(Run("outV = rotate(inV, inQ); outQ = orientation_slerp(inQ, orientation_invert(inQ), inV.x);"
					"outC = hsv2rgb(inC); outI = reverse_bits32(inI); outF = noise(inV) + morton_encode2(int2(inI, inI >> 3));",
					kCount, columns, failure)) << failure;
	// Sorted because the link order is not part of the check; repeated names are kept and would
	// fail it.
	std::vector<std::string>	keys = m_Keys;
	std::sort(keys.begin(), keys.end());
	EXPECT_EQ(keys, (std::vector<std::string>{ "hsv2rgb_float4", "morton_encode2_int2", "noise_float3", "orientation_invert_orientation",
												"orientation_slerp_orientation_orientation_float", "reverse_bits32_int", "rotate_float3_orientation" }));

	const auto	in = [&](const char *name) { return inputs.at(name).m_Data.data(); };
	std::vector<float>	v(kCount * 3), q(kCount * 4), inv(kCount * 4), c(kCount * 4), n(kCount), x(kCount);
	std::vector<s32>	r(kCount), codes(kCount);
	std::vector<CInt2>	pairs(kCount);
	namespace F = ParticleScript::CPU;
	F::_FnMathsRotateOrientation(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(v.data()), kCount),
								 TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(in("inV")), kCount),
								 TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(in("inQ")), kCount));
	// Must precede the slerp, which takes `inv` as its second orientation.
	F::_FnMathsOrientationInvert(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(inv.data()), kCount),
								 TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(in("inQ")), kCount));
	// The last view steps 12 bytes over inV and so reads the x of each float3, as inV.x does in
	// the script.
	F::_FnMathsOrientationSLerp(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(q.data()), kCount),
								TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(in("inQ")), kCount),
								TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(inv.data()), kCount),
								TStridedMemoryView<const float>(in("inV"), kCount, 12));
	F::_FnMathsHSVA2RGBA(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(c.data()), kCount),
						 TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(in("inC")), kCount));
	F::_FnMathsReverseBits32(TStridedMemoryView<s32>(r.data(), kCount), TStridedMemoryView<const s32>(reinterpret_cast<const s32*>(in("inI")), kCount));
	F::_FnMathsNoise3(TStridedMemoryView<float>(n.data(), kCount), TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(in("inV")), kCount));
	// Rebuilds int2(inI, inI >> 3) from the raw bits.
	for (u32 i = 0; i < kCount; ++i)
	{
		s32	bits;
		memcpy(&bits, &in("inI")[i], 4);
		pairs[i] = CInt2(bits, bits >> 3);
	}
	F::_FnMathsMortonEncode2(TStridedMemoryView<s32>(codes.data(), kCount), TStridedMemoryView<const CInt2>(pairs.data(), kCount));

	// Compares bytes, so even 0 against -0 counts as a difference.
	EXPECT_EQ(memcmp(columns["outV"].m_Data.data(), v.data(), v.size() * 4), 0);
	EXPECT_EQ(memcmp(columns["outQ"].m_Data.data(), q.data(), q.size() * 4), 0);
	EXPECT_EQ(memcmp(columns["outC"].m_Data.data(), c.data(), c.size() * 4), 0);
	EXPECT_EQ(memcmp(columns["outI"].m_Data.data(), r.data(), r.size() * 4), 0);
	// outF is a sum, so it is compared by value. The code is converted as a signed int: one with
	// bit 31 set adds a negative number.
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(columns["outF"].m_Data[i], n[i] + float(codes[i])) << i;
}

// Every maths link name resolves to the table's own binding.
TEST_F(CPUMathsVM, EveryTableNameResolves)
{
	for (const ParticleScript::CPU::SFunctionEntry &e : ParticleScript::CPU::MathsFunctionEntries())
	{
		Compiler::SCPUBinding	binding;
		// Stops at the first name not found, since `binding` would then hold nothing worth
		// comparing.
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(e.m_Name), binding)) << e.m_Name;
		EXPECT_EQ(binding.m_Function, e.m_Binding.m_Function) << e.m_Name;
	}
}
