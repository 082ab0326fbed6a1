/*
 * Compiles small particle scripts against the four declared groups and lets a test inspect or
 * execute the result. Compile() lowers a script in the harness and keeps the optimised module in
 * m_Optimized, which the other checks build on. ExpectSameRun() then interprets both the lowered
 * and the optimised module with the same inputs and compares their output fields lane by lane.
 * Symbol lookup is separate and reads the registry that SetUp() filled.
 */
#include "groups_fixture.h"

namespace QwScriptGroupsTest
{
	void	ScriptGroups::SetUp()
	{
		// RunOnce() recognises outputs by the prefix "out", so a new output field needs that
		// prefix to be compared and an input field must not have it.
		ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Scene, &DeclareSceneBuiltins }, { DeclarationGroup_Simulation, &DeclareSimBuiltins },
							   { DeclarationGroup_View, &DeclareViewBuiltins }, { DeclarationGroup_Self, &DeclareSelfBuiltins } },
							 { { "p", BaseType_Float3 }, { "d", BaseType_Float3 }, { "f", BaseType_Float }, { "g", BaseType_Float },
							   { "i", BaseType_Int }, { "r", BaseType_Int4 }, { "b", BaseType_Bool }, { "c", BaseType_Bool }, { "q", BaseType_Quaternion },
							   { "uf", BaseType_Float, Compiler::Frequency_PerFrame }, { "uf3", BaseType_Float3, Compiler::Frequency_PerFrame },
							   { "ui", BaseType_Int, Compiler::Frequency_PerFrame }, { "ub", BaseType_Bool, Compiler::Frequency_PerFrame },
							   { "outF", BaseType_Float }, { "outF2", BaseType_Float }, { "outF3", BaseType_Float3 }, { "outF4", BaseType_Float4 },
							   { "outI", BaseType_Int }, { "outI2", BaseType_Int2 }, { "outI3", BaseType_Int3 }, { "outB", BaseType_Bool },
							   { "outB2", BaseType_Bool }, { "outQ", BaseType_Quaternion } }));
		ASSERT_TRUE(m_S.m_SetupResult) << m_S.MessageText();
	}

	PCompilerIR	ScriptGroups::Compile(const char *script)
	{
		// Cleared first, so a script that fails to lower cannot leave the previous script's module
		// behind.
		m_Optimized = nullptr;
		if (!m_S.Lower(script))
		{
			ADD_FAILURE() << script << "\n" << m_S.MessageText();
			return nullptr;
		}
		m_Optimized = m_S.Optimized(kAllStages);
		return m_Optimized;
	}

	bool	ScriptGroups::StoredConstant(const char *script, const char *field, SLanes &out)
	{
		const PCompilerIR	ir = Compile(script);
		return ir != nullptr && ConstantLanes(*ir, StoredValue(*ir, field), out);
	}

	namespace
	{
		std::map<std::string, SLanes>	RunOnce(const CCompilerIR &ir, const std::map<std::string, QwIROracle::COracle::FnNative> &natives,
												const std::vector<std::pair<std::string, SLanes>> &inputs, bool &unsupported)
		{
			QwIROracle::COracle	oracle;
			oracle.m_Externals.resize(ir.Externals().Count());
			for (const auto &in : inputs)
			{
				for (u32 e = 0; e < ir.Externals().Count(); ++e)
				{
					// Matched by name because an external's index may differ between the two
					// modules. An input that the module does not have is skipped silently.
					if (ir.Externals()[e].m_Name == CStringId(in.first.c_str()))
						oracle.m_Externals[e] = in.second;
				}
			}
			for (const auto &n : natives)
				oracle.m_Natives[CStringId(n.first.c_str()).Id()] = n.second;
			oracle.Run(ir, *ir.Function());
			// Accumulated with or, so one flag covers both runs and a later clean run cannot reset
			// it.
			unsupported = unsupported || oracle.m_Unsupported;
			std::map<std::string, SLanes>	stored;
			for (u32 e = 0; e < ir.Externals().Count(); ++e)
			{
				const std::string	name = ir.Externals()[e].m_Name.ToStringData();
				// Searching from position 0 makes this a prefix test: "outF3" is kept, "uf3" is
				// not.
				if (name.rfind("out", 0) == 0)
					stored[name] = oracle.m_Externals[e];
			}
			return stored;
		}
	}

	void	ScriptGroups::ExpectSameRun(const char *script, const std::map<std::string, QwIROracle::COracle::FnNative> &natives,
										const std::vector<std::pair<std::string, SLanes>> &inputs)
	{
		ASSERT_NE(Compile(script), nullptr);
		bool	unsupported = false;
		// This needs m_S.m_IR to still hold the lowered form after Compile() has optimised.
		const auto	before = RunOnce(*m_S.m_IR, natives, inputs, unsupported);
		const auto	after = RunOnce(*m_Optimized, natives, inputs, unsupported);
		ASSERT_FALSE(unsupported) << script;
		// Equal counts, together with the lookup of each name below, mean both runs have the same
		// set of outputs.
		ASSERT_EQ(before.size(), after.size()) << script;
		for (const auto &b : before)
		{
			const SLanes	&a = after.at(b.first);
			for (u32 l = 0; l < 4; ++l)
				EXPECT_TRUE(QwIROracle::SameFloat(b.second[l], a[l])) << script << ": " << b.first << " lane " << l << " " << AsFloat(b.second[l]) << " vs " << AsFloat(a[l]);
		}
	}

	// Walks a dotted namespace path from the root: "sim.wave" finds "sim", then "wave" inside it.
	// An empty path searches the root itself, and an unknown namespace or name gives null. The
	// pointer refers into the registry, so it must not outlive the fixture's environment.
	const SCompilerSymbol	*ScriptGroups::Symbol(const char *ns, const char *name) const
	{
		CCompilerSymbolRegistry	*reg = m_S.m_Env.m_RootRegistry.Get();
		std::string	path = ns;
		size_t	start = 0;
		while (reg != nullptr && !path.empty() && start <= path.size())
		{
			const size_t	dot = path.find('.', start);
			const std::string	part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
			reg = reg->FindNamespace(CStringId(part.c_str())).Get();
			if (dot == std::string::npos)
				break;
			start = dot + 1;
		}
		if (reg == nullptr)
			return nullptr;
		const u32	slot = reg->FindSymbol(CStringId(name));
		return slot != kInvalidIndex ? &reg->GetSymbol(slot) : nullptr;
	}
}
