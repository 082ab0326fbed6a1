/*
 * Turns a compiled CPU program into a flat blob and back, and checks its bytecode when it is
 * loaded. A blob holds a header, then bytecode, source index and constants, in that order.
 * LoadProgram splits it, fills a new program and ends with _ValidateAndSizeRuns, which sets the
 * register counts and stream plan a run uses. Link belongs after that, since it walks the bytecode
 * without bounds checks of its own while matching calls to their bindings. The debug database is
 * built on first demand and shared through one atomic pointer.
 */
#include "cbvm_program.h"
#include "cbvm_meta_ops.h"
#include "cbvm_stream_plan.h"

#include "kr_mem.h"
#include "kr_log.h"
#include "kr_assert.h"
#include "kr_message_stream.h"

#include "cbvm_log.h"

#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		// Accepts a blob whose sections fit in it; extra bytes at the end are allowed. When the
		// sizes do not fit, the result is false but out has already been filled, so callers must
		// test the result before using it.
		bool	ReadBlobHeader(TMemoryView<const u8> blob, SBlobHeader &out)
		{
			if (blob.Data() == nullptr || blob.Count() < kBlobHeaderSize)
				return false;
			const u8	*p = blob.Data();
			out.m_InstructionCount = ReadU32(p + 0);
			out.m_BytecodeBytes = ReadU32(p + 4);
			out.m_SourceIndexBytes = ReadU32(p + 8);
			out.m_ConstantBytes = ReadU32(p + 12);
			for (u32 i = 0; i < 5; ++i)
				out.m_RegisterCounts[i] = ReadU32(p + 16 + 4 * i);
			// Summed in 64 bits so that large sizes cannot wrap: 0xFFFFFFF0 bytes of bytecode and
			// 0x20 of constants would add up to 0x10 in 32 bits and seem to fit.
			const u64	total = u64(kBlobHeaderSize) + out.m_BytecodeBytes + out.m_SourceIndexBytes + out.m_ConstantBytes;
			return total <= blob.Count();
		}

		// The views point into the blob and are valid only as long as it is. An absent section, or
		// a header that does not fit, leaves its view empty.
		bool	ReadBlobSections(TMemoryView<const u8> blob, TMemoryView<const u8> &outBytecode, TMemoryView<const u8> &outSourceIndex)
		{
			outBytecode = TMemoryView<const u8>();
			outSourceIndex = TMemoryView<const u8>();
			SBlobHeader	header;
			if (!ReadBlobHeader(blob, header))
				return false;
			if (header.m_BytecodeBytes != 0)
				outBytecode = TMemoryView<const u8>(blob.Data() + kBlobHeaderSize, header.m_BytecodeBytes);
			// Rounds down to whole u32 entries: a size of 10 bytes gives a view of 8, two entries.
			if (header.m_SourceIndexBytes != 0)
				outSourceIndex = TMemoryView<const u8>(blob.Data() + kBlobHeaderSize + header.m_BytecodeBytes, header.m_SourceIndexBytes & ~3u);
			return true;
		}

		bool	CopyBlob(TMemoryView<const u8> source, TArray<u8> &destination)
		{
			// The source is the destination's own content here: the Clear below would drop the
			// bytes before they could be copied.
			if (source.Count() != 0 && destination.Data() == source.Data() && destination.Count() == source.Count())
				return true;
			destination.Clear();
			if (source.Count() == 0)
				return true;
			if (!destination.Reserve(source.Count()))
				return false;
			destination.PushBack(source);
			return destination.Count() == source.Count();
		}

		bool	IsValidExternal(const SRuntimeExternal &external)
		{
			// Compared as signed so that -1 passes along with the indices 0 to 36.
			const s32	type = s32(external.m_TypeIndex);
			return external.m_MetaType <= 4 && external.m_SkipFlags <= 3 && type >= -1 && type <= 36;
		}
	}

	CCompilerBackendCPUProgram_VM::CCompilerBackendCPUProgram_VM(ICompilerBackendCPU *backend)
	:	CCompilerBackendCPUProgram(backend)
	{
	}

	CCompilerBackendCPUProgram_VM::~CCompilerBackendCPUProgram_VM()
	{
		// Gives back the reference that GetOrCreateDebugDatabase took for the atomic pointer.
		if (CCompilerCPUProgramDebugDatabase_VM *database = m_DebugDatabase.load(std::memory_order_acquire))
			database->_RemoveRef();
		Mem::_RawFree(m_Constants);
	}

	// Returns null until a database has been built. Run asks through here, so executing a program
	// does not build one.
	PCompilerCPUProgramDebugDatabase_VM	CCompilerBackendCPUProgram_VM::GetDebugDatabase() const
	{
		return PCompilerCPUProgramDebugDatabase_VM(m_DebugDatabase.load(std::memory_order_acquire));
	}

	// Double-checked creation: once the database exists, callers take the first branch and never
	// touch the lock. A failed allocation or Build leaves the pointer null, so the next call tries
	// again.
	PCompilerCPUProgramDebugDatabase_VM	CCompilerBackendCPUProgram_VM::GetOrCreateDebugDatabase() const
	{
		if (CCompilerCPUProgramDebugDatabase_VM *database = m_DebugDatabase.load(std::memory_order_acquire))
			return PCompilerCPUProgramDebugDatabase_VM(database);
		CCriticalSectionScope	lock(m_DebugLock);
		// Another thread may have built it while this one waited. The lock already orders the two,
		// so a relaxed load is enough.
		if (m_DebugDatabase.load(std::memory_order_relaxed) == nullptr)
		{
			PCompilerCPUProgramDebugDatabase_VM	database = Mem::New<CCompilerCPUProgramDebugDatabase_VM>(this);
			if (database != nullptr && database->Build())
			{
				// The atomic holds a raw pointer and needs a reference of its own, as the local
				// one goes away at the end of this scope. The release store comes after Build, so
				// a thread that loads the pointer with acquire sees a finished database.
				database->_AddRef();
				m_DebugDatabase.store(database.Get(), std::memory_order_release);
			}
		}
		return PCompilerCPUProgramDebugDatabase_VM(m_DebugDatabase.load(std::memory_order_relaxed));
	}

	// Run times a program only when its database exists, so asking for timings here also makes
	// later timed runs possible. Without a database the report stays cleared.
	void	CCompilerBackendCPUProgram_VM::CollectTimings(SCPUProgramTimings &report) const
	{
		report.Clear();
		PCompilerCPUProgramDebugDatabase_VM	database = GetOrCreateDebugDatabase();
		if (database == nullptr)
			return;
		database->FlattenThreadTimings(report);
		// Each report covers only what was recorded since the previous one.
		database->ResetThreadTimings();
	}

	u32		CCompilerBackendCPUProgram_VM::IRToVMInstruction(u32 irIndex) const
	{
		const CCompilerCPUProgramDebugDatabase_VM	*database = m_DebugDatabase.load(std::memory_order_acquire);
		if (database == nullptr || irIndex == kInvalidIndex)
			return kInvalidIndex;
		return database->IRToVM(irIndex);
	}

	// Replaces the constant storage without keeping its old values. The count is set only after
	// the allocation succeeds, so a failure leaves a null pointer with a count of zero.
	bool	CCompilerBackendCPUProgram_VM::_ResizeConstants(u32 count)
	{
		Mem::_RawFree(m_Constants);
		m_Constants = nullptr;
		m_ConstantCount = 0;
		if (count == 0)
			return true;
		m_Constants = static_cast<SCompilerIRConstant*>(Mem::_RawAlloc(u64(count) * sizeof(SCompilerIRConstant), 64));
		if (m_Constants == nullptr)
			return false;
		m_ConstantCount = count;
		return true;
	}

	// Adds to the caller's totals instead of setting them, so the caller must start them at zero.
	// Arrays are counted by capacity, which is what they occupy.
	void	CCompilerBackendCPUProgram_VM::ReportMemory(u64 &objectBytes, u64 &debugObjectBytes, u64 &heapBytes, u64 &debugHeapBytes) const
	{
		if (const CCompilerCPUProgramDebugDatabase_VM *database = m_DebugDatabase.load(std::memory_order_acquire))
			database->ReportMemory(debugObjectBytes, debugHeapBytes);
		objectBytes += sizeof(*this) + u64(m_ConstantCount) * sizeof(SCompilerIRConstant) + u64(m_Bindings.Capacity()) * sizeof(Compiler::SCPUBinding);
		heapBytes += u64(m_CodeStorage.Capacity()) + u64(m_ExternalStorage.Capacity()) * sizeof(SRuntimeExternal) +
					 u64(m_NameStorage.Capacity()) * sizeof(CStringId) + u64(m_SourceIndex.Capacity()) * sizeof(u32);
	}

	// The external records are passed as a pointer into this program, so the limits must not
	// outlive it.
	CBVM::SProgramLimits	CCompilerBackendCPUProgram_VM::Limits() const
	{
		CBVM::SProgramLimits	limits;
		for (u32 c = 0; c < 4; ++c)
			limits.m_ClassCounts[c] = m_RegisterCounts[CBVM::RegisterCount_Constant + c];
		limits.m_ExternalCount = m_Externals.Count();
		limits.m_CallSlotCount = m_FunctionNames.Count();
		limits.m_Externals = m_Externals.Data();
		return limits;
	}

	// Runs are sized by the registers the bytecode was found to use, not by the counts the program
	// declares. The order matters: BuildStreamPlan decodes with the unchecked length function and
	// so needs bytecode that Validate has accepted.
	bool	CCompilerBackendCPUProgram_VM::_ValidateAndSizeRuns(CString *outWhat)
	{
		CBVM::SRegisterUse	use;
		if (!Validate(&use, outWhat))
			return false;
		m_RunCounts[CBVM::RegisterCount_IRFirst] = m_RegisterCounts[CBVM::RegisterCount_IRFirst];
		m_RunRows = 0;
		for (u32 c = 0; c < 4; ++c)
		{
			const u32	count = use.m_ClassCounts[c];
			m_RunCounts[CBVM::RegisterCount_Constant + c] = count;
			// The row count is the largest class: counts of 3, 10, 4 and 2 give 10.
			if (count > m_RunRows)
				m_RunRows = count;
		}
		// Without a plan every run copies, as it would anyway.
		if (!CBVM::BuildStreamPlan(m_Bytecode, m_Externals, m_StreamPlan))
			m_StreamPlan.Clean();
		return true;
	}

	// The count and record checks come first because the bytecode checks rely on them through
	// Limits. ValidateBytecode then fills the register use that CheckRegisterFlow takes as input,
	// so those two cannot be swapped.
	bool	CCompilerBackendCPUProgram_VM::Validate(CBVM::SRegisterUse *outUse, CString *outWhat) const
	{
		CBVM::SRegisterUse	localUse;
		CBVM::SRegisterUse	&use = outUse != nullptr ? *outUse : localUse;
		const auto	refuse = [outWhat](const char *what)
		{
			if (outWhat != nullptr)
				*outWhat = what;
			return false;
		};
		for (u32 c = CBVM::RegisterCount_Constant; c <= CBVM::RegisterCount_Stream; ++c)
		{
			if (m_RegisterCounts[c] > CBVM::kMaxProgramCount)
				return refuse("a register count is out of range");
		}
		if (m_RegisterCounts[CBVM::RegisterCount_Constant] != m_ConstantCount)
			return refuse("its constant rows and count differ");
		// An empty source index is accepted, as WriteBlob can leave it out; otherwise it needs one
		// entry per instruction.
		if (!m_SourceIndex.Empty() && m_SourceIndex.Count() != m_InstructionCount)
			return refuse("its source index and instruction count differ");
		// The debug database maps IR instructions back through a table as long
		// as the largest index: IR indices are bounded like every other count.
		for (u32 irIndex : m_SourceIndex)
		{
			if (irIndex != kInvalidIndex && irIndex >= CBVM::kMaxProgramCount)
				return refuse("its source index is out of range");
		}
		for (const SRuntimeExternal &external : m_Externals)
		{
			if (!CBVM::IsValidExternal(external))
				return refuse("an external record is out of range");
		}
		const CBVM::SProgramLimits	limits = Limits();
		u32					faultOffset = 0;
		CBVM::EValidation	fault = CBVM::Valid;
		const u32			count = CBVM::ValidateBytecode(m_Bytecode, limits, &faultOffset, &fault, &use);
		if (count == kInvalidIndex)
		{
			const u8	opcode = m_Bytecode[faultOffset];
			const CString	what = fault == CBVM::Invalid_IllegalOpcode ? CString::Format("illegal instruction %02X", opcode) :
								   fault == CBVM::Invalid_Operands ? CString::Format("operand types instruction %02X does not take", opcode) :
								   CString::Format("could not decode instruction %02X", opcode);
			// A caller that takes the fault says it with what it refuses: said
			// here only when none does.
			if (outWhat != nullptr)
				*outWhat = CString::Format("corrupt CBVM bytecode @%05X ! (%s)", faultOffset, what.Data());
			else
				CLog::Log(LogLevel_Error, CBVM::LogClass(), "corrupt CBVM bytecode @%05X ! (%s)", faultOffset, what.Data());
			return false;
		}
		// Every slot of a compiled program holds a register some instruction
		// names, so no class has more slots than the bytecode has register
		// words: a run's storage stays bounded by the bytecode however far a
		// stored blob's indices reach.
		for (u32 c = Compiler::IR::RegClass_Normal; c <= Compiler::IR::RegClass_Stream; ++c)
		{
			if (use.m_ClassCounts[c] > use.m_Words)
				return refuse("its register indices reach past its register words");
		}
		if (count != m_InstructionCount)
			return refuse("its instruction count and bytecode differ");
		// Registers hold what an earlier run left: every one read must hold
		// what this run wrote, as the type read.
		CBVM::SFlowFault	flow;
		if (!CBVM::CheckRegisterFlow(m_Bytecode, limits, use, flow))
		{
			// A failure without a recorded fault does not concern the bytecode, so there is no
			// offset or opcode to report.
			if (flow.m_Fault == CBVM::Flow_Valid)
				return refuse("out of memory");
			const u8		opcode = m_Bytecode[flow.m_Offset];
			const CString	what = CBVM::DescribeFlowFault(flow);
			if (outWhat != nullptr)
				*outWhat = CString::Format("corrupt CBVM bytecode @%05X ! (%s %s)", flow.m_Offset, CBVM::MetaOpMnemonic(opcode), what.Data());
			else
				CLog::Log(LogLevel_Error, CBVM::LogClass(), "corrupt CBVM bytecode @%05X ! (%s %s)", flow.m_Offset, CBVM::MetaOpMnemonic(opcode), what.Data());
			return false;
		}
		return true;
	}

	// Runs both bytecode passes again because the register use is not kept after validation. False
	// can mean lack of memory as well as bad bytecode.
	bool	CCompilerBackendCPUProgram_VM::Flow(CBVM::SProgramFlow &out) const
	{
		CBVM::SRegisterUse	use;
		CBVM::SFlowFault	fault;
		const CBVM::SProgramLimits	limits = Limits();
		return CBVM::ValidateBytecode(m_Bytecode, limits, nullptr, nullptr, &use) != kInvalidIndex && CBVM::CheckRegisterFlow(m_Bytecode, limits, use, fault, &out);
	}

	// Checks the header's sizes against each other before allocating, then fills the program and
	// validates it whole. A null result goes with a reason in outWhat, when the caller gave one.
	PCompilerBackendCPUProgram_VM	CCompilerBackendCPUProgram_VM::LoadProgram(ICompilerBackendCPU *backend, TMemoryView<const u8> blob,
																				TMemoryView<const SRuntimeExternal> externals,
																				TMemoryView<const CStringId> functionNames, CString *outWhat)
	{
		const auto	refuse = [outWhat](const char *what)
		{
			if (outWhat != nullptr)
				*outWhat = what;
			return nullptr;
		};
		CBVM::SBlobHeader	header;
		if (!CBVM::ReadBlobHeader(blob, header))
			return refuse("its blob is shorter than its header says");
		const u32	constantRows = header.m_RegisterCounts[CBVM::RegisterCount_Constant];
		// The product needs 64 bits: 0x40000001 instructions times 4 is 0x100000004, which would
		// be cut to 4 in 32 bits and match a four-byte source index.
		if (header.m_SourceIndexBytes != 0 && u64(header.m_SourceIndexBytes) != u64(header.m_InstructionCount) * 4)
			return refuse("its source index and instruction count differ");
		if (u64(header.m_ConstantBytes) != u64(constantRows) * sizeof(SCompilerIRConstant))
			return refuse("its constant bytes and rows differ");
		if (header.m_InstructionCount > CBVM::kMaxProgramCount)
			return refuse("its instruction count is out of range");

		PCompilerBackendCPUProgram_VM	program = Mem::New<CCompilerBackendCPUProgram_VM>(backend);
		if (program == nullptr)
			return refuse("out of memory");
		program->m_Externals = externals;
		program->m_FunctionNames = functionNames;
		// One binding per function name, at the same index: Link fills them and refuses to work if
		// the two counts differ.
		if (!program->m_Bindings.Resize(functionNames.Count()))
			return refuse("out of memory");

		const u8	*bytes = blob.Data() + CBVM::kBlobHeaderSize;
		if (header.m_BytecodeBytes != 0)
			program->m_Bytecode = TMemoryView<const u8>(bytes, header.m_BytecodeBytes);
		bytes += header.m_BytecodeBytes;
		if (!program->m_SourceIndex.Resize(header.m_SourceIndexBytes / 4) || !program->_ResizeConstants(constantRows))
			return refuse("out of memory");
		// Bytecode of any length comes before this section, so it may start off a four-byte
		// boundary. It is copied as bytes instead of being read in place as u32.
		if (header.m_SourceIndexBytes != 0)
			memcpy(program->m_SourceIndex.Data(), bytes, header.m_SourceIndexBytes);
		bytes += header.m_SourceIndexBytes;
		if (header.m_ConstantBytes != 0)
			memcpy(program->m_Constants, bytes, header.m_ConstantBytes);

		// Largest declared count among the register classes, constants included. It is separate
		// from m_RunRows, which comes from the registers actually used.
		u32	rows = 0;
		for (u32 i = 0; i < 5; ++i)
		{
			program->m_RegisterCounts[i] = header.m_RegisterCounts[i];
			if (i >= CBVM::RegisterCount_Constant && header.m_RegisterCounts[i] > rows)
				rows = header.m_RegisterCounts[i];
		}
		program->m_TableRows = rows;
		program->m_InstructionCount = header.m_InstructionCount;

		// The reason is already in outWhat. Returning null drops the last reference, which frees
		// the half-made program.
		if (!program->_ValidateAndSizeRuns(outWhat))
			return nullptr;
		return program;
	}

	// Writes the layout LoadProgram reads. Without the source index its size is written as zero,
	// which the loader accepts whatever the instruction count.
	bool	CCompilerBackendCPUProgram_VM::WriteBlob(TArray<u8> &blob, bool withSourceIndex) const
	{
		const u64	sourceBytes = withSourceIndex ? u64(m_SourceIndex.Count()) * 4 : 0;
		const u64	constantBytes = u64(m_ConstantCount) * sizeof(SCompilerIRConstant);
		const u64	size = CBVM::kBlobHeaderSize + u64(m_Bytecode.Count()) + sourceBytes + constantBytes;
		// The header stores sizes as u32, so anything larger could not be read back.
		if (size > 0xFFFFFFFFu || sourceBytes > 0xFFFFFFFFu || constantBytes > 0xFFFFFFFFu)
			return false;
		if (blob.Capacity() < size)
		{
			// An unused array gets the exact size, while one that already had storage grows by
			// half as much again, so writing several programs into it reallocates less. A size of
			// 1000 reserves 1508.
			const u64	capacity = blob.Capacity() == 0 ? size : size + size / 2 + 8;
			if (capacity > 0xFFFFFFFFu || !blob.Reserve(capacity))
				return false;
		}
		if (!blob.Resize(size))
			return false;

		u8	*p = blob.Data();
		CBVM::WriteU32(p + 0, m_InstructionCount);
		CBVM::WriteU32(p + 4, m_Bytecode.Count());
		CBVM::WriteU32(p + 8, u32(sourceBytes));
		CBVM::WriteU32(p + 12, u32(constantBytes));
		for (u32 i = 0; i < 5; ++i)
			CBVM::WriteU32(p + 16 + 4 * i, m_RegisterCounts[i]);
		p += CBVM::kBlobHeaderSize;
		if (m_Bytecode.Count() != 0)
			memcpy(p, m_Bytecode.Data(), m_Bytecode.Count());
		p += m_Bytecode.Count();
		if (sourceBytes != 0)
			memcpy(p, m_SourceIndex.Data(), sourceBytes);
		p += sourceBytes;
		if (constantBytes != 0)
			memcpy(p, m_Constants, constantBytes);
		return true;
	}

	// Reports every name that cannot be resolved before failing. The argument check after it runs
	// only when all names resolved, and stops at the first mismatch.
	bool	CCompilerBackendCPUProgram_VM::Link(CMessageStream &messages)
	{
		const TMemoryView<const Compiler::SCPUBinding>	dstExternalCalls = m_Bindings.View();
		const TMemoryView<const CStringId>				dstExternalCallsMangled = m_FunctionNames;
		QW_RELEASE_ASSERT(dstExternalCalls.Count() == dstExternalCallsMangled.Count());
		if (dstExternalCalls.Count() != dstExternalCallsMangled.Count())
			return false;
		bool	linked = true;
		for (u32 i = 0; i < m_FunctionNames.Count(); ++i)
		{
			const CStringView	name = m_FunctionNames[i].ToStringView();
			if (!Compiler::FindCPUBinding(name, m_Bindings[i]))
			{
				messages.Error("[CPUVM] Internal error: unresolved external function binding. symbol: \"%.*s\"", int(name.Length()), name.Data());
				linked = false;
			}
		}
		// Each call hands its function the slots it takes: the stub reads them
		// by the function's own parameters (a stored program's changed byte
		// could turn a value into what the stub takes for a pointer).
		for (u32 offset = 0, length = 0; linked && offset < m_Bytecode.Count(); offset += length)
		{
			const u8	*in = m_Bytecode.Data() + offset;
			// This reads the length without checking it against the end, relying on the earlier
			// validation. A length of zero would never advance the loop, hence the break.
			length = CBVM::TrustedInstructionLength(in);
			if (length == 0)
				break;
			if (in[0] != CBVM::MetaOp_Call)
				continue;
			const u32	slot = CBVM::ReadU16(in + 4);
			const u64	wanted = slot < m_Bindings.Count() ? m_Bindings[slot].m_Slots : Compiler::kUncheckedCallSlots;
			// A binding that does not state its slot count is left unchecked.
			if (wanted == Compiler::kUncheckedCallSlots || CMetaOp_FunctionCall::Slots(in) == wanted)
				continue;
			// The slot is in range here, since one outside the table takes the unchecked value
			// above and has already moved on.
			const CStringView	name = m_FunctionNames[slot].ToStringView();
			messages.Error("corrupt CBVM bytecode @%05X ! (the call of \"%.*s\" does not pass what the function takes)", offset, int(name.Length()), name.Data());
			linked = false;
		}
		return linked;
	}
}
