// The op class of the opcodes without encoding: NOP and the intermediate
// opcodes. They never occur in a valid stream.
#include "cp_ir_ops.h"

#include "kr_assert.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			u32		SOp_NOP::_OpcodeSize(const u8 *)
			{
				QW_RELEASE_ASSERT_NOT_REACHED();
				return 0;
			}

			bool	SOp_NOP::_DisasBytecode(const CCompilerIRExternalsDef &, TMemoryView<const SCompilerIRExternalFunction>, const u8 *, SOpcodeDisasReport &)
			{
				QW_RELEASE_ASSERT_NOT_REACHED();
				return false;
			}

			u32		SOp_NOP::WriteBytecode(u8 *out)
			{
				out[0] = u8(Opcode_NOP);
				return 1;
			}

			u32		SOp_NOP::DecodeBytecode(const u8 *)
			{
				return 1;
			}
		}
	}
}
