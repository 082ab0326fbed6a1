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
		view->m_SymbolName = symbol.m_Name;
		view->m_SymbolType = symbol.m_Type;
		view->m_Restrictions = symbol.m_Restrictions;
		view->m_LocationWord = symbol.m_LocationWord;
		view->m_SymbolFrequency = symbol.m_Frequency;
		view->m_AccessFlags = symbol.m_Restrictions;
		view->SetFrequency(symbol.m_Frequency);
		view->Location().m_Trailing[3] = symbol.m_LocationWord;
		return view;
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
		clone->m_SymbolName = m_SymbolName;
		clone->m_SymbolType = m_SymbolType;
		clone->m_Restrictions = m_Restrictions;
		clone->m_LocationWord = m_LocationWord;
		clone->m_SymbolFrequency = m_SymbolFrequency;
		clone->m_AccessFlags = m_AccessFlags;
		clone->SetFrequency(m_SymbolFrequency);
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
