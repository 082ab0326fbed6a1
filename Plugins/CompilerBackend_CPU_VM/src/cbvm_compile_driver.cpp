// Compile: a module in intermediate form to a program ready to be linked.
#include "cbvm_backend.h"

#include "kr_mem.h"

#include "cp_ir_bytecode.h"
#include "cp_cpu_bindings.h"

#include "cbvm_compile.h"

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kEffectIDType = BaseType_Int;
		constexpr u32	kEffectIDMetaType = Compiler::IR::MetaType_Stream;
		constexpr u32	kSkipLoads = 1;
		constexpr u32	kSkipStores = 2;
		constexpr u32	kAccessRead = 1;
	}

	PCompilerBackendCPUProgram_VM	CCompilerBackendCPU_VM::Compile(const CCompilerIR &ir, u32 optimisationLevel)
	{
		if (ir.Empty())
			return nullptr;
		PCompilerBackendCPUProgram_VM	program = Mem::New<CCompilerBackendCPUProgram_VM>(this);
		if (program == nullptr)
			return nullptr;
		CCompilerBackendCPUProgram_VM	&p = *program;

		// The IR bytecode and its register counts; a module still holding its
		// function is encoded here.
		TArray<u8>				ownBytecode;
		TMemoryView<const u8>	irBytecode = ir.Bytecode();
		const u32				*irCounts = ir.RegisterCounts();
		if (irBytecode.Count() == 0)
		{
			const Compiler::IR::CFunction	*function = ir.Function().Get();
			if (function == nullptr || !Compiler::IR::CFunctionCoder::Encode(&ir, function, ownBytecode))
				return nullptr;
			irBytecode = ownBytecode.View();
			irCounts = function->RegisterCounts();
		}

		// Externals, with "EffectID" read by every program.
		const CCompilerIRExternalsDef	&externals = ir.Externals();
		if (!p.m_ExternalStorage.Reserve(u64(externals.Count()) + 1))
			return nullptr;
		for (const CCompilerIRExternalsDef::SExternal &e : externals.Externals())
		{
			SRuntimeExternal	record;
			record.m_Name = e.m_Name.Id();
			record.m_TypeIndex = u32(e.m_Type);
			record.m_MetaType = e.m_MetaType;
			record.m_SkipFlags = e.m_Restrictions & 3u;
			record.m_Access = e.m_Access & 3u;
			p.m_ExternalStorage.PushBack(record);
		}
		const CStringId		effectID("EffectID");
		SRuntimeExternal	*effect = nullptr;
		for (SRuntimeExternal &record : p.m_ExternalStorage)
		{
			if (record.m_Name == effectID.Id())
			{
				effect = &record;
				break;
			}
		}
		if (effect != nullptr)
		{
			effect->m_SkipFlags &= ~kSkipLoads;
			effect->m_Access |= kAccessRead;
		}
		else
		{
			SRuntimeExternal	record;
			record.m_Name = effectID.Id();
			record.m_TypeIndex = u32(kEffectIDType);
			record.m_MetaType = kEffectIDMetaType;
			record.m_SkipFlags = kSkipStores;
			record.m_Access = kAccessRead;
			p.m_ExternalStorage.PushBack(record);
		}

		// Link table and the functions' link names.
		const TMemoryView<const SCompilerIRExternalFunction>	functions = ir.ExternalFunctions();
		if (!p.m_Bindings.Resize(functions.Count()) || !p.m_NameStorage.Reserve(functions.Count()))
			return nullptr;
		for (const SCompilerIRExternalFunction &function : functions)
		{
			Compiler::SExternalCallKey	call;
			if (function.m_External != kInvalidIndex)
			{
				if (function.m_External >= externals.Count())
					return nullptr;
				call.m_Prefix = externals[function.m_External].m_TypeName;
			}
			call.m_Name = function.m_Name;
			call.m_Arguments = function.m_Arguments.View();
			Compiler::SCPUBindingKey	key;
			if (!Compiler::MangleExternalFunctionName(key, call) || key.View().Empty())
				return nullptr;
			p.m_NameStorage.PushBack(CStringId(key.View()));
		}

		// The passes. The module's register counts come from outside too (a
		// cached module): slots per class are bounded like a program's, every
		// index the IR names is checked against the module before a pass sizes
		// a table by it, and the storage pass sizes for the registers named.
		for (u32 c = Compiler::IR::MetaType_Normal; c <= Compiler::IR::MetaType_Stream; ++c)
		{
			if (irCounts[c] > CBVM::kMaxProgramCount)
				return nullptr;
		}
		CBVM::SGenericBounds	bounds;
		bounds.m_ExternalCount = externals.Count();
		bounds.m_FunctionCount = functions.Count();
		bounds.m_ConstantCount = ir.ConstantCount();
		bounds.m_RegisterCounts = irCounts;
		CBVM::SConstantTable		constants;
		CBVM::SRegisterAllocation	allocation;
		CBVM::TDescArray			descs;
		u32							namedCounts[5];
		if (!CBVM::DecodeIRBytecodeToGeneric(irBytecode, descs) || !CBVM::CheckGenericBounds(descs.View(), bounds, namedCounts) ||
			!constants.Assign(ir.ConstantsView()) || !allocation.Init(namedCounts) ||
			!CBVM::RewriteGeneric(descs, constants, externals, optimisationLevel) ||
			!CBVM::ScheduleGeneric(descs) ||
			!CBVM::AllocateStorage(allocation, descs.View(), namedCounts))
			return nullptr;
		const u64	size = CBVM::BytecodeSize(descs.View());
		if ((size == 0 && descs.Count() != 0) || !p.m_CodeStorage.Resize(size) ||
			!CBVM::EncodeBytecode(allocation, descs, p.m_CodeStorage.Data(), size, functions, p.m_SourceIndex))
			return nullptr;

		// The program's views and counts.
		p.m_Bytecode = p.m_CodeStorage.View();
		p.m_Externals = p.m_ExternalStorage.View();
		p.m_FunctionNames = p.m_NameStorage.View();
		Mem::_RawFree(p.m_Constants);
		p.m_ConstantCount = constants.m_Count;
		p.m_Constants = constants.Release();
		CBVM::CopyCounts(allocation, p.m_RegisterCounts);
		p.m_RegisterCounts[CBVM::RegisterCount_Constant] = p.m_ConstantCount;
		p.m_TableRows = 0;
		for (u32 c = CBVM::RegisterCount_Constant; c <= CBVM::RegisterCount_Stream; ++c)
		{
			if (p.m_RegisterCounts[c] > p.m_TableRows)
				p.m_TableRows = p.m_RegisterCounts[c];
		}
		p.m_InstructionCount = descs.Count();

		// What the loader would refuse never leaves the compiler.
		if (!p._ValidateAndSizeRuns())
			return nullptr;
		return program;
	}
}
