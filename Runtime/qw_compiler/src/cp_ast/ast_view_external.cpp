#include "cp_ast_scope.h"
#include "cp_ast_nodes_types.h"

#include "ast_typing.h"

namespace Flarewisp
{
	CCompilerASTNodeDataViewExternal::CCompilerASTNodeDataViewExternal(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode, CStringId nameSpace)
	:	CCompilerASTNodeDataView(context, location, Kind_External, typeNode, nameSpace)
	{
	}

	CCompilerASTNodeDataViewExternal	*CCompilerASTNodeDataViewExternal::CreateFromSymbol(CCompilerASTContext *context, const SCompilerLocation &location,
																						const SCompilerSymbol &symbol, CStringId nameSpace)
	{
		CCompilerASTNodeTypename	*type = CCompilerASTNodeTypename::CreateFromType(context, location, symbol.m_Type);
		if (type == nullptr)
			return nullptr;
		CCompilerASTNodeDataViewExternal	*view = CreateNode<CCompilerASTNodeDataViewExternal>(context, location, type, nameSpace);
		if (view == nullptr)
			return nullptr;
		if (!view->m_Name.Set(symbol.m_Name.ToStringView()))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		view->_SetRecord(symbol.m_Name, symbol.m_Type, symbol.m_Restrictions, symbol.m_LocationWord, symbol.m_Frequency);
		view->Location().m_Trailing[3] = symbol.m_LocationWord;
		return view;
	}

	void	CCompilerASTNodeDataViewExternal::_SetRecord(CStringId name, u32 type, u32 restrictions, u32 locationWord, u8 frequency)
	{
		m_SymbolName = name;
		m_SymbolType = type;
		m_Restrictions = restrictions;
		m_LocationWord = locationWord;
		m_SymbolFrequency = frequency;
		m_AccessFlags = restrictions;
		SetFrequency(frequency);
	}

	CCompilerASTNode	*CCompilerASTNodeDataViewExternal::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeDataViewExternal	*clone = CreateNode<CCompilerASTNodeDataViewExternal>(context, Location(), m_TypeNode, m_Namespace);
		if (clone == nullptr)
			return nullptr;
		if (!clone->m_Name.Set(Name()))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		clone->_SetRecord(m_SymbolName, m_SymbolType, m_Restrictions, m_LocationWord, m_SymbolFrequency);
		_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeDataViewExternal::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (!_TypeFromTypeNode(domains))
			return nullptr;
		if (Type() == Compiler::kVoidTypeId)
		{
			Error(209, "cannot write to a 'void' external");
			return nullptr;
		}
		return this;
	}
}
