// Whether an interface graph of the effect sources matches the definition
// the host registers for it.
#include "ps_simulation_interface.h"

#include "ps_effect.h"
#include "ps_nodegraph_frontend_context.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_template_export.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include "../Nodegraph/nodegraph_data_frontend_emit.h"
#include "simulation_interface_internal.h"

namespace Flarewisp
{
	namespace
	{
		// Decides whether a graph's exported inputs and outputs agree with a registered definition
		// in name, type and coordinate metadata. _CheckBindingImpl checks its arguments, loads the
		// effect file, picks the graph by its custom name and builds it if needed, then hands it
		// to CheckBinding. That method matches names in both directions and passes each matched
		// pair to CheckExportAgainst. Mismatches are reported as they are found and gathered into
		// one flag, so a single run can list several of them.
		typedef CParticleNodeTemplateExport	CExport;

		// The bits of a coordinate meta word that bindings compare.
		constexpr u32	kMetaMask = 0xC0000071u;

		// Null exports are skipped and the first match wins. An empty name finds nothing, so a
		// definition entry without a name is reported as missing even if the graph has an unnamed
		// export.
		const CExport	*FindExport(TMemoryView<CExport* const> exports, CStringView name)
		{
			if (name.Empty())
				return nullptr;
			for (const CExport *e : exports)
				if (e != nullptr && e->m_ExportedName.View() == name)
					return e;
			return nullptr;
		}

		const char	*TypeName(Nodegraph::EDataType type) { return Nodegraph::DataTypeInfo(type).m_Name; }

		// Values travel as script values; inputs may also be samplers.
		bool	IsTypeValid(Nodegraph::EDataType type, bool input)
		{
			const Nodegraph::SDataTypeInfo	&info = Nodegraph::DataTypeInfo(type);
			// A negative script type means the type has no script form; the sampler flag makes up
			// for that on inputs only.
			return info.m_ScriptType >= 0 || (input && (info.m_Flags & Nodegraph::DataTypeFlag_SamplerData) != 0);
		}

		// The type, validity and metadata steps of one exported node against
		// its definition entry; an auto input takes any node, an auto output none.
		bool	CheckExportAgainst(const CExport &node, Nodegraph::EDataType expected, u32 expectedMeta, bool input, const char *interfaceName)
		{
			const char	*name = node.m_ExportedName.Str();
			// Returning here also skips the validity and metadata steps, so an auto input accepts
			// even a type that IsTypeValid would refuse.
			if (input && expected == Nodegraph::DataType_Auto)
				return true;
			bool	ok = true;
			const Nodegraph::EDataType	delivered = node.ExportedType();
			if (delivered != expected)
			{
				QW_SIM_INTERFACE_FAIL("typeDelivered == typeExpected", input ?
									  "Simulation interface: Input value \"%s\" has mismatching type for sim-interface \"%s\". Expected: '%s', got: '%s'" :
									  "Simulation interface: Output value \"%s\" has mismatching type for sim-interface \"%s\". Expected: '%s', got: '%s'",
									  name, interfaceName, TypeName(expected), TypeName(delivered));
				ok = false;
			}
			// Tests the delivered type, not the expected one, and runs even after a mismatch, so
			// one node can give both reports.
			if (!IsTypeValid(delivered, input))
			{
				if (input)
					QW_SIM_INTERFACE_FAIL("_IsTypeValidForSimInterface(typeDelivered, true)", "Simulation interface: Input value \"%s\" has unsupported type '%s' for sim-interface \"%s\"", name, TypeName(delivered), interfaceName);
				else
					QW_SIM_INTERFACE_FAIL("_IsTypeValidForSimInterface(typeDelivered, false)", "Simulation interface: Output value \"%s\" has unsupported type '%s' for sim-interface \"%s\"", name, TypeName(delivered), interfaceName);
				ok = false;
			}
			// Both words go through the same mask, so differences in other bits do not count. For
			// example, 0x10 expected and 0x12 delivered both reduce to 0x10 and match.
			const u32	mdExpected = expectedMeta & kMetaMask;
			const u32	mdDelivered = Nodegraph::CoordinateMetaWord(&node) & kMetaMask;
			if (mdDelivered != mdExpected)
			{
				// The text is printed from the masked words, so the message shows only the bits
				// that were compared.
				const CString	expectedText = Nodegraph::PrintCoordinateMeta(mdExpected);
				const CString	deliveredText = Nodegraph::PrintCoordinateMeta(mdDelivered);
				QW_SIM_INTERFACE_FAIL("mdDelivered == mdExpected", input ?
									  "Simulation interface: Input value \"%s\" has mismatching metadata for sim-interface \"%s\". Expected: '%s', got: '%s'" :
									  "Simulation interface: Output value \"%s\" has mismatching metadata for sim-interface \"%s\". Expected: '%s', got: '%s'",
									  name, interfaceName, expectedText.Str(), deliveredText.Str());
				ok = false;
			}
			return ok;
		}
	}

	// The first two loops look for definition entries that the graph lacks, the last two for
	// exports that the definition lacks. Both directions are needed: a graph with one extra input
	// would pass the first pair alone.
	bool	CSimulationInterfaceMapper::CheckBinding(const CParticleNodeGraph &graph, const SSimulationInterfaceDefinition &definition)
	{
		const TMemoryView<CExport* const>	inputs = graph.ExportedInputs();
		const TMemoryView<CExport* const>	outputs = graph.ExportedOutputs();
		const char	*interfaceName = definition.m_Name.Str();
		bool		ok = true;
		for (const SSimulationInterfaceDefinition::SInput &in : definition.m_Inputs)
		{
			if (FindExport(inputs, in.m_Name.View()) == nullptr)
			{
				QW_SIM_INTERFACE_FAIL("_FindExportNode(qwsiEdgesIn, in.m_Name).Valid()", "Simulation interface: Input value \"%s\" declared but not found in sim-interface graph \"%s\"", in.m_Name.Str(), interfaceName);
				ok = false;
			}
		}
		for (const SSimulationInterfaceDefinition::SOutput &out : definition.m_Outputs)
		{
			if (FindExport(outputs, out.m_Name.View()) == nullptr)
			{
				QW_SIM_INTERFACE_FAIL("_FindExportNode(qwsiEdgesOut, out.m_Name).Valid()", "Simulation interface: Output value \"%s\" declared but not found in sim-interface graph  \"%s\"", out.m_Name.Str(), interfaceName);
				ok = false;
			}
		}
		for (const CExport *node : inputs)
		{
			// FindExport steps over a null export, but here it ends the whole check with a plain
			// false and no report.
			if (node == nullptr)
				return false;
			const s32	dstIdx = definition.FindInputIndex(node->m_ExportedName.View());
			if (dstIdx < 0)
			{
				QW_SIM_INTERFACE_FAIL("dstIdx.Valid()", "Simulation interface: Input pin \"%s\" not found in bound sim-interface \"%s\"", node->m_ExportedName.Str(), interfaceName);
				ok = false;
				// There is no entry to compare with, and the index of -1 must not reach the
				// unsigned cast below.
				continue;
			}
			const SSimulationInterfaceDefinition::SInput	&in = definition.m_Inputs[u32(dstIdx)];
			// The call is on the right of a compound assignment, so it runs even when ok is
			// already false and later nodes are still reported.
			ok &= CheckExportAgainst(*node, in.m_Type, in.m_MetaData, true, interfaceName);
		}
		for (const CExport *node : outputs)
		{
			if (node == nullptr)
				return false;
			const s32	dstIdx = definition.FindOutputIndex(node->m_ExportedName.View());
			if (dstIdx < 0)
			{
				QW_SIM_INTERFACE_FAIL("dstIdx.Valid()", "Simulation interface: Output pin \"%s\" not found in bound sim-interface \"%s\"", node->m_ExportedName.Str(), interfaceName);
				ok = false;
				continue;
			}
			const SSimulationInterfaceDefinition::SOutput	&out = definition.m_Outputs[u32(dstIdx)];
			ok &= CheckExportAgainst(*node, out.m_Type, out.m_MetaData, false, interfaceName);
		}
		return ok;
	}

	bool	CSimulationInterfaceMapper::_CheckBindingImpl(const CString &simInterfacePath, const CStringUnicode &simInterfaceName, const SSimulationInterfaceDefinition &definition,
														  HBO::CContext *context, bool privateContext)
	{
		bool	ok = true;
		if (simInterfacePath.Empty())
		{
			QW_SIM_INTERFACE_FAIL("!simInterfacePath.Empty()", "Simulation Interface: Sim interface path cannot be empty");
			ok = false;
		}
		if (simInterfaceName.Empty())
		{
			QW_SIM_INTERFACE_FAIL("!simInterfaceName.Empty()", "Simulation Interface: Sim interface name cannot be empty");
			ok = false;
		}
		// Valid reports its own broken rules and is called even when the path or name is empty, so
		// all argument errors appear before the early return. No file is loaded for a definition
		// that fails.
		ok &= definition.Valid();
		if (!ok)
			return false;
		// A null context means the default one; if that is null as well, the answer is false
		// without a report.
		if (context == nullptr)
			context = HBO::DefaultContext();
		if (context == nullptr)
			return false;
		// A private context loads the file without leaving it in the caller's.
		HBO::CContext	*loader = privateContext ? Mem::New<HBO::CContext>(context->ResourceManager()) : context;
		if (loader == nullptr)
			return false;
		// Declared outside the block so the answer outlives the file and object handles, which
		// must be gone before a private context is unloaded and deleted.
		bool	bound = false;
		{
			const PBaseObjectFile	simInterfaceFile = loader->LoadFileFromPath(simInterfacePath);
			const PBaseObject		effectObject = simInterfaceFile != nullptr && CParticleEffect::m_Handler != nullptr ? simInterfaceFile->FindFirstObjectOfClass(CParticleEffect::m_Handler) : PBaseObject();
			const CParticleEffect	*simInterfaceEffect = HBO::Cast<CParticleEffect>(effectObject.Get());
			CParticleNodeGraph		*graph = nullptr;
			// Stops at the first graph whose custom name matches, so later graphs of the same name
			// are not considered. The effect is tested in the condition because it is null when
			// the load or the lookup failed.
			for (u32 i = 0; simInterfaceEffect != nullptr && graph == nullptr && i < simInterfaceEffect->m_Templates.Count(); ++i)
			{
				CParticleNodeGraph	*candidate = HBO::Cast<CParticleNodeGraph>(Nodegraph::LinkedObject(simInterfaceEffect->m_Templates[i]));
				if (candidate != nullptr && candidate->m_CustomName == simInterfaceName)
					graph = candidate;
			}
			if (simInterfaceFile == nullptr)
				QW_SIM_INTERFACE_FAIL("simInterfaceFile != null", "Simulation Interface: Cannot load file \"%s\"", simInterfacePath.Str());
			else if (simInterfaceEffect == nullptr)
				QW_SIM_INTERFACE_FAIL("simInterfaceEffect != null", "Simulation Interface: Cannot load resource object in file \"%s\"", simInterfacePath.Str());
			else if (graph == nullptr)
				QW_SIM_INTERFACE_FAIL("graph != null", "Simulation Interface: Cannot find sim interface \"%s\" in file \"%s\"", simInterfaceName.ToUTF8().Str(), simInterfacePath.Str());
			else
			{
				// A loaded graph lists its exports once built.
				if (!graph->IsBuilt())
					graph->Build();
				bound = CheckBinding(*graph, definition);
			}
		}
		if (privateContext)
		{
			// Only the context created here is torn down. With a shared context the loaded file
			// stays there, since that context belongs to the caller or is the default one.
			loader->UnloadAllFiles();
			Mem::Delete(loader);
		}
		return bound;
	}
}
