// One message of a conversation as a card: tool results as a collapsed disclosure, every
// other message with its head, thinking, body and images.
import { memo } from "react";
import type { ParsedMessage } from "../../parsers/index";
import { formatDate } from "../format";
import type { Translator } from "../i18n";
import { ImageGallery } from "../render/ImageGallery";
import { MarkdownBody } from "../render/MarkdownBody";
import "./viewer.css";

interface MessageCardProps {
  message: ParsedMessage;
  t: Translator;
  /** The date locale ("en-US" or "zh-CN"). */
  locale: string;
  hideTools: boolean;
  hideThinking: boolean;
}

const ROLE_LABELS: Record<string, [string, string]> = {
  user: ["👤 ", "roleYou"],
  system: ["ℹ️ ", "roleNote"],
};

function domId(message: ParsedMessage): string {
  return `msg-${message.id}`;
}

export const MessageCard = memo(function MessageCard(props: MessageCardProps) {
  return props.message.role === "tool" ? <ToolResultCard {...props} /> : <ConversationCard {...props} />;
});

function ToolResultCard({ message, t, locale, hideTools }: MessageCardProps) {
  const hasImages = (message.images?.length ?? 0) > 0;
  if (hideTools || (!message.toolName && !message.text && !message.toolInput && !hasImages)) return null;
  return (
    <article className="msg tool" id={domId(message)}>
      <details className="tool-card">
        <summary>
          {`🔧 ${t("tool")}: ${message.toolName || t("tool")}`}
          {message.timestamp ? <span className="msg-time"> · {formatDate(message.timestamp, locale)}</span> : null}
        </summary>
        {message.toolInput ? <pre className="tool-input">{message.toolInput}</pre> : null}
        {/* A program's output, not Markdown: its rules, underscores, bullets and columns mean what they show. */}
        {message.text ? <pre className="tool-output">{message.text}</pre> : null}
        {hasImages ? <ImageGallery images={message.images!} t={t} /> : null}
      </details>
    </article>
  );
}

function ConversationCard({ message, t, locale, hideTools, hideThinking }: MessageCardProps) {
  const hasImages = (message.images?.length ?? 0) > 0;
  const showThinking = (message.thinking ?? "").trim() !== "" && !hideThinking;
  const showTool = !hideTools && Boolean(message.toolName);
  const [icon, labelKey] = ROLE_LABELS[message.role] ?? ["🤖 ", "roleAssistant"];

  let body = null;
  if (message.text.trim() !== "") {
    body = <MarkdownBody text={message.text} />;
  } else if (showTool) {
    body = (
      <details className="tool-card" open>
        <summary>{`🔧 ${t("tool")}: ${message.toolName}`}</summary>
        {message.toolInput ? <pre className="tool-input">{message.toolInput}</pre> : null}
      </details>
    );
  } else if (!showThinking && !hasImages && !message.toolName) {
    body = <p className="msg-empty">{t("noText")}</p>;
  }

  return (
    <article className={`msg ${message.role}`} id={domId(message)}>
      <div className="msg-head">
        <span className="msg-role">
          {icon}
          {t(labelKey)}
        </span>
        {message.timestamp ? <span className="msg-time">{formatDate(message.timestamp, locale)}</span> : null}
        {showTool ? <span className="msg-via">{t("via", { name: message.toolName! })}</span> : null}
      </div>
      {showThinking ? (
        <details className="thinking">
          <summary>{t("thinking")}</summary>
          <MarkdownBody text={message.thinking!} />
        </details>
      ) : null}
      {body}
      {hasImages ? <ImageGallery images={message.images!} t={t} /> : null}
    </article>
  );
}
