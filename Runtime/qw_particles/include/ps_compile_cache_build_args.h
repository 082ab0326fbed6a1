// The back-end targets of a compile: which back ends a layer's stage
// programs are compiled for, and how.
//
// EBackendTarget values and their texts:
//   value  registry   target     notification      description                   code
//   0      CPU_VM     CPU        VM                CPU bytecode                  704
//   1      CPU_ISPC   CPU        ISPC              ISPC shader                   734
//   2      GPU_D3D    D3D11      D3D11             D3D11 shader                  714
//   3      GPU_D3D    D3D12      D3D12             D3D12 shader                  715
//   4      GPU_D3D    D3D12U     D3D12 Ultimate    D3D12 (Ultimate) shader       716
//   5      GPU_D3D    D3D11X     D3D11X            D3D11 (Xbox One) shader       717
//   6      GPU_D3D    D3D12X     D3D12X            D3D12 (Xbox One) shader       718
//   7      GPU_D3D    D3D12XS    D3D12XS           D3D12 (Xbox Series) shader    719
//   8      GPU_PSSLC  Prospero   PS5               PS5 shader                    725
// The registry name is what the back-end handler is asked for; the code is
// the base of the target's compile messages (warnings add 1000,
// information 2000). Values above 8 have empty texts and code 0.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	class CMessageStream;
	class CCompilerIR;

	enum EBackendTarget : u32
	{
		BackendTarget_CPU_VM = 0,
		BackendTarget_CPU_ISPC = 1,
		BackendTarget_D3D11 = 2,
		BackendTarget_D3D12 = 3,
		BackendTarget_D3D12U = 4,
		BackendTarget_D3D11X = 5,
		BackendTarget_D3D12X = 6,
		BackendTarget_D3D12XS = 7,
		BackendTarget_Prospero = 8,
		BackendTarget__Count = 9,
	};

	struct SBackendTargetInfo
	{
		const char	*m_RegistryName;
		const char	*m_TargetName;
		const char	*m_NotificationName;
		const char	*m_Description;
		u32			m_MessageCode;
	};

	namespace Compiler
	{
		// The row of the table above; every text empty past the last value.
		const SBackendTargetInfo	&BackendTargetInfo(u32 target);
		inline const char	*CompileBackendName(u32 target) { return BackendTargetInfo(target).m_RegistryName; }
	}

	// What a compile callback learns of the stage it compiles.
	struct SBackendCompileStageDesc
	{
		enum EKind : u32 { Kind_Evolve = 0, Kind_Kill = 1, Kind_Bounds = 2, Kind_Merge = 3, Kind_Kick = 4 };

		u32							m_Kind = Kind_Evolve;
		TMemoryView<const CString>	m_BuildTags;
		CStringView					m_EffectPath;		// empty without an effect
		CStringView					m_LayerName;
		const CCompilerIR			*m_Program = nullptr;
	};

	struct SBackendTarget;

	// Compiles a stage's source text into object bytes (called from compile
	// jobs, several at once); true on success.
	struct SBackendCompileCallback
	{
		typedef bool	(*FCompile)(void *object, const SBackendTarget &target, const SBackendCompileStageDesc &stage,
									const CString &source, TArray<u8> &outBytes, CString &outText, CMessageStream &messages);
		void		*m_Object = nullptr;
		FCompile	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
	};

	// One requested target, owned by whoever builds the list.
	struct SBackendTarget
	{
		enum EFlags : u32
		{
			Flag_Default = 1u << 0,
			Flag_SourceOption = 1u << 1,		// handed to the source build and the serialisation
			Flag_SerializeOnCallbackFailure = 1u << 3,
		};

		u32						m_Target = BackendTarget_CPU_VM;	// EBackendTarget
		u32						m_Flags = 0;
		SBackendCompileCallback	m_CompileCallback;
	};

	// The arguments of every back-end compile: the targets in compile order
	// and the pool the jobs run on (null: the default pool).
	struct SCompileCacheBuildArgs
	{
		TMemoryView<const SBackendTarget>	m_Targets;
		Threads::PAbstractPool				m_ThreadPool;
	};
}
